// The load snapshot: the inflated text of one dictionary file and its card table, written to a
// cache file, so that the next start reads them instead of inflating and splitting again. One
// snapshot per dictionary file, in
//   $XDG_CACHE_HOME/tolkar/   (by default ~/.cache/tolkar/)
// Only the user's own cache is used (see cache_folder.h). Its parts, each a file of its own:
//   snapshot_format.h   the file format: encoding, decoding and the checks of a snapshot
//   snapshot_key.h      what identifies the dictionary file, and the snapshot's name from it
//   cache_options.h     where the cache is, whether it is used (the environment, --no-cache)
//                       and the snapshots' budget
//   dictionary_cache.h  DictionaryCache: the load through the snapshot, the write and the
//                       pruning of the cache; what tolkar-mkdic info tells (SnapshotStatusOf)
//   snapshot_writer.h   the thread a snapshot is written on in the background
#ifndef TOLKAR_DICTIONARY_SNAPSHOT_H_
#define TOLKAR_DICTIONARY_SNAPSHOT_H_

#include "dictionary/cache_options.h"     // IWYU pragma: export
#include "dictionary/dictionary_cache.h"  // IWYU pragma: export
#include "dictionary/snapshot_format.h"   // IWYU pragma: export
#include "dictionary/snapshot_key.h"      // IWYU pragma: export
#include "dictionary/snapshot_writer.h"   // IWYU pragma: export

#endif  // TOLKAR_DICTIONARY_SNAPSHOT_H_
