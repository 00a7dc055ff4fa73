// The card formatter's steps written out the slow, plain way, as references for the tests and
// the fuzz target to hold the fast formatter to.
#ifndef TOLKAR_TESTS_SUPPORT_REFERENCE_FORMAT_CARD_H_
#define TOLKAR_TESTS_SUPPORT_REFERENCE_FORMAT_CARD_H_

#include <string>
#include <string_view>

namespace tolkar {

// The card split at its first two spaces into "<b><i>" head "= </b></i>" rest, then the 75
// ReplaceAllFolded marker passes in their order: what FormatCard gives before its highlight.
std::string ReferenceMarkSenses(std::string_view card);

// ReplaceAllFolded of `query`, "<color=clRed>" and "</color>" on each stretch of text between
// the tags RenderMarkup takes; the tags stay as they are.
std::string ReferenceHighlight(std::string_view markup, std::string_view query);

// ReferenceMarkSenses, then ReferenceHighlight; or, when `mended` is false, the highlight by one
// ReplaceAllFolded over the whole markup, tags included.
std::string ReferenceFormatCard(std::string_view card, std::string_view query, bool mended);

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_REFERENCE_FORMAT_CARD_H_
