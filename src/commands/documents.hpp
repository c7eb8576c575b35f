#pragma once
#include <cstddef>
#include <string>

namespace vistrel {

inline constexpr std::size_t kDocumentTextLimit = 60000;  // bytes of UTF-8

// The document's text, at most 60,000 bytes; throws CommandError with the user-facing text. Reads
// no more of the file than those bytes need; PDFs larger than 200 MB are refused.
std::string extract_document_text(const std::string& path);

}  // namespace vistrel
