/*
 * Folds text byte by byte through FoldChar and tests it for bytes above 192.
 */
#include "text/fold.h"

namespace tolkar {

std::string FoldCase(std::string_view text) {
  std::string folded(text.size(), '\0');
  FoldInto(text.data(), folded.data(), text.size());
  return folded;
}

void FoldInto(const char* from, char* to, size_t length) noexcept {
  for (size_t i = 0; i < length; ++i) to[i] = FoldChar(from[i]);
}

bool HasCyrillic(std::string_view text) {
  for (char c : text) {
    // Without the cast, high bytes would be negative where char is signed.
    if (static_cast<unsigned char>(c) > 192) return true;
  }
  return false;
}

}  // namespace tolkar
