/*
 * Picks which text format to read from the data offers a program announces, tracks which offers
 * are still held, and collects the chosen text from a file descriptor. An offer must be introduced
 * before its MIME types are added or it is made the selection, since unknown ids are ignored. The
 * ids handed back for destruction have already left the map, so each is returned once. Reading
 * runs as a small state machine that leaves its reading state once and then stays put.
 */
#include "ui/selection_offers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace tolkar {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The size test must come first: this form of std::equal reads as many characters of `b` as `a`
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The rank of a MIME type for the watch: 0 best, -1 not text the watch reads.
int TextMimeRank(std::string_view mime) {
  if (mime == "UTF8_STRING") return 1;
  const size_t semicolon = mime.find(';');
  if (!EqualsIgnoringCase(TrimBlanks(mime.substr(0, semicolon)), "text/plain")) return -1;
  if (semicolon == std::string_view::npos) return 2;
  // Everything after the first semicolon is compared as one parameter, so "text/plain;
  // charset=UTF-8" ranks 0, but a second parameter gives -1.
  const std::string_view parameter = TrimBlanks(mime.substr(semicolon + 1));
  return EqualsIgnoringCase(parameter, "charset=utf-8") ? 0 : -1;
}

}  // namespace

std::optional<std::string> ChooseTextMime(const std::vector<std::string>& offered) {
  const std::string* best = nullptr;
  int best_rank = -1;
  for (const std::string& mime : offered) {
    const int rank = TextMimeRank(mime);
    // Strict comparison keeps the earlier of two equal ranks. "text/plain", "UTF8_STRING" rank 2,
    // 1, so the second wins.
    if (rank >= 0 && (best == nullptr || rank < best_rank)) {
      best = &mime;
      best_rank = rank;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

void SelectionOffers::Introduce(Id offer) { mimes_[offer]; }

void SelectionOffers::AddMime(Id offer, std::string mime) {
  const auto it = mimes_.find(offer);
  if (it != mimes_.end()) it->second.push_back(std::move(mime));
}

SelectionOffers::Selection SelectionOffers::SetSelection(Id offer) {
  Selection step;
  // Setting the current offer again must not destroy it, as it is about to be read.
  if (selection_ != 0 && selection_ != offer) {
    mimes_.erase(selection_);
    step.destroy.push_back(selection_);
  }
  const auto it = mimes_.find(offer);
  selection_ = it == mimes_.end() ? 0 : offer;
  if (selection_ != 0) {
    if (std::optional<std::string> mime = ChooseTextMime(it->second)) {
      step.read = offer;
      step.mime = std::move(*mime);
    }
  }
  return step;
}

std::vector<SelectionOffers::Id> SelectionOffers::SetPrimarySelection(Id offer) {
  // An offer that is also the current selection stays held; erase returning 0 means the id is
  // unknown or already given up.
  if (offer == 0 || offer == selection_ || mimes_.erase(offer) == 0) return {};
  return {offer};
}

std::vector<SelectionOffers::Id> SelectionOffers::TakeAll() {
  std::vector<Id> all;
  all.reserve(mimes_.size());
  for (const auto& entry : mimes_) all.push_back(entry.first);
  mimes_.clear();
  selection_ = 0;
  return all;
}

bool SelectionRead::ReadAvailable(int fd) {
  std::array<char, 16 * 1024> buffer;
  while (state_ == State::kReading) {
    // Never asks for more than the limit leaves, so `bytes_` cannot outgrow `max_bytes_`.
    const size_t room = std::min(buffer.size(), max_bytes_ - bytes_.size());
    const ssize_t n = read(fd, buffer.data(), room);
    if (n > 0) {
      bytes_.append(buffer.data(), static_cast<size_t>(n));
      if (bytes_.size() >= max_bytes_) state_ = State::kFull;
    } else if (n == 0) {
      state_ = State::kEnded;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Nothing more for now: the state stays kReading and the caller calls again later. This
      // needs a non-blocking descriptor; EINTR simply retries.
      return false;
    } else if (errno != EINTR) {
      state_ = State::kFailed;
    }
  }
  return true;
}

void SelectionRead::GiveUp() {
  // A read that has ended or filled up keeps its outcome.
  if (state_ == State::kReading) state_ = State::kFailed;
}

SelectionText SelectionRead::Result() const {
  const bool has_line_break = bytes_.find_first_of("\r\n") != std::string::npos;
  switch (state_) {
    case State::kEnded:
      return {bytes_, false};
    case State::kFull:
      return {bytes_, !has_line_break};
    case State::kReading:
    case State::kFailed:
      break;
  }
  // An unfinished read still yields its bytes if they hold a line break, otherwise an empty
  // result.
  return has_line_break ? SelectionText{bytes_, false} : SelectionText{};
}

}  // namespace tolkar
