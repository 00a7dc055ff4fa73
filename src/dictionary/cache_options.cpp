#include "dictionary/cache_options.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tolkar {
namespace {
// The NoCacheScopes alive; read from any thread.
std::atomic<int> no_cache_scopes{0};
}  // namespace

NoCacheScope::NoCacheScope() { ++no_cache_scopes; }
NoCacheScope::~NoCacheScope() { --no_cache_scopes; }

CacheOptions CacheOptions::FromEnvironment(bool no_cache) {
  CacheOptions options;
  const char* off = std::getenv("TOLKAR_NO_CACHE");
  options.enabled = !no_cache && no_cache_scopes.load() == 0 &&
                    (off == nullptr || *off == '\0' || std::strcmp(off, "0") == 0);
  // A relative XDG_CACHE_HOME is invalid and ignored, as is a relative HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    options.folder = std::string(xdg) + "/tolkar";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    options.folder = std::string(home) + "/.cache/tolkar";
  }
  return options;
}

}  // namespace tolkar
