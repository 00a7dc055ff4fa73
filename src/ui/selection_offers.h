// The clipboard watch's reading of a compositor's selections, without the connection itself:
// which MIME type of an offer is read, which offers the client still holds and must destroy,
// and how much of a selection's data is read from its pipe. wayland_clipboard.h drives it.
#ifndef TOLKAR_UI_SELECTION_OFFERS_H_
#define TOLKAR_UI_SELECTION_OFFERS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

// Returns the MIME type to ask an offer for, of the types it lists: "text/plain;charset=utf-8"
// first, then "UTF8_STRING", then a bare "text/plain" (taken as UTF-8, as the desktops write
// it); nullopt when it offers none of them (a picture, a file list). The type and the charset
// are compared regardless of case and of blanks around the ';': "text/plain; charset=UTF-8"
// counts; "text/plain;charset=iso-8859-1" and "text/html" do not.
std::optional<std::string> ChooseTextMime(const std::vector<std::string>& offered);

// The offers a data-control device introduced and the client has not destroyed, by ids the
// caller gives them (the proxies' addresses). Each offer is named right after its types, by a
// selection event or a primary-selection event; the selection's offer is kept until another
// selection replaces it, every other offer is destroyed at once.
class SelectionOffers {
 public:
  using Id = std::uintptr_t;

  // What a selection event asks of the client.
  struct Selection {
    std::vector<Id> destroy;  // offers to destroy now (the one it replaces)
    Id read = 0;              // the offer to read, 0 when there is no text to read
    std::string mime;         // the type to read it in (ChooseTextMime)
  };

  // A data_offer event: a new offer, with no types yet.
  void Introduce(Id offer);
  // An offer event of `offer`: one more type. Ignored for an offer that is not held.
  void AddMime(Id offer, std::string mime);
  // A selection event naming `offer`, 0 for an empty selection.
  Selection SetSelection(Id offer);
  // A primary-selection event naming `offer` (0 for none): the watch reads only the
  // clipboard, so the offers to destroy now (the one named).
  std::vector<Id> SetPrimarySelection(Id offer);
  // Every offer still held, for destroying them when the device goes; the book is then empty.
  std::vector<Id> TakeAll();

  // The number of offers held.
  size_t size() const { return mimes_.size(); }

 private:
  std::map<Id, std::vector<std::string>> mimes_;
  Id selection_ = 0;
};

// What was read of one selection: its bytes (UTF-8) and whether its first line was cut.
struct SelectionText {
  std::string utf8;
  // True when the read stopped at its bound before the first line ended: that line is longer
  // than the bound, so longer than any query, and `utf8` holds only its beginning.
  bool cut = false;
};

// The read of one selection from the read end of its pipe, which the caller made non-blocking:
// everything the source writes up to the end of the data, at most `max_bytes`.
class SelectionRead {
 public:
  explicit SelectionRead(size_t max_bytes) : max_bytes_(max_bytes) {}

  // Reads what `fd` holds now, without waiting. Returns true once the read is over: the
  // source closed its end, `max_bytes` were read, or reading failed.
  bool ReadAvailable(int fd);
  // The source took too long: the read is over with what it has.
  void GiveUp();
  bool over() const { return state_ != State::kReading; }

  // The text read. After the end of the data, all of it; at the bound, all of it, with `cut`
  // when it holds no line break; after a failure or GiveUp, the bytes read when their first
  // line is complete (they hold a line break), else nothing: a text that may lack its end is
  // not taken for the selection. REQUIRES: over().
  SelectionText Result() const;

 private:
  enum class State { kReading, kEnded, kFull, kFailed };
  size_t max_bytes_;
  std::string bytes_;
  State state_ = State::kReading;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_SELECTION_OFFERS_H_
