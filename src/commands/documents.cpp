// Text of a document attached to a persona: PDF through poppler, anything else as UTF-8 text.
// Only what the limit keeps is read: a PDF's pages until the text reaches it, a text file's first
// bytes. The command runs as a task, so that a long document never holds up the windows.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "commands/command_groups.hpp"
#include "commands/documents.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// PDFs past this are refused before poppler opens them: their text would be cut at 60,000 bytes,
// while a damaged one may have poppler scan all of it.
constexpr off_t kMaxPdfBytes = off_t{200} << 20;

// The part of the file name after its last dot, lower-cased; empty for ".notes" or "README".
std::string extension_of(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return "";
    return to_lower_ascii(ext);
}

// Whether the file can be handed to poppler: a regular file within the size limit that can be
// opened; the reason otherwise (poppler's own failure would say no more than "not readable").
std::optional<std::string> pdf_file_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size > kMaxPdfBytes) return "the file is larger than 200 MB";
    if (auto opened = read_file_prefix(path, 1); !opened) return opened.error;
    return std::nullopt;
}

std::string pdf_text(const std::string& path) {
    auto fail = [](const std::string& why) { return CommandError("PDF extraction failed: " + why); };
    if (auto problem = pdf_file_problem(path)) throw fail(*problem);
    // poppler writes its own complaints about damaged files to stderr; the error text says enough.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) throw fail("not a readable PDF document");
    if (doc->is_locked() && doc->unlock("", "")) throw fail("the document is protected by a password");
    std::string text;
    // Pages past the limit would be cut away whole: they are not read.
    for (int i = 0; i < doc->pages() && text.size() < kDocumentTextLimit; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) throw fail("cannot read page " + std::to_string(i + 1));
        auto utf8 = page->text().to_utf8();
        if (i > 0) text += '\n';
        text.append(utf8.begin(), utf8.end());
    }
    return text;
}

// `bytes` without a character whose last bytes are missing at its end.
std::string_view without_cut_character(std::string_view bytes) {
    std::size_t lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 3 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return bytes;
    const auto c = static_cast<unsigned char>(bytes[lead - 1]);
    const std::size_t length = c < 0x80 ? 1
        : (c & 0xE0) == 0xC0            ? 2
        : (c & 0xF0) == 0xE0            ? 3
        : (c & 0xF8) == 0xF0            ? 4
                                        : 1;
    return bytes.size() - (lead - 1) < length ? bytes.substr(0, lead - 1) : bytes;
}

std::string plain_text(const std::string& path) {
    // One character past the limit at most: the text is cut on a character boundary, and the
    // character that straddles the limit is checked too.
    auto read = read_file_prefix(path, kDocumentTextLimit + 4);
    if (!read) throw CommandError("Failed to read file: " + read.error);
    std::string_view text = *read.value;
    if (text.size() > kDocumentTextLimit) text = without_cut_character(text);
    if (!is_valid_utf8(text)) throw CommandError("Failed to read file: stream did not contain valid UTF-8");
    return std::string(text);
}

}  // namespace

std::string extract_document_text(const std::string& path) {
    std::string text = extension_of(path) == "pdf" ? pdf_text(path) : plain_text(path);
    if (text.size() > kDocumentTextLimit) text.resize(utf8_prefix(text, kDocumentTextLimit).size());
    return text;
}

std::vector<CommandSpec> document_commands() {
    return {define_command<std::string>(
        "extract_document_text", Mode::task, {"path"},
        [](CallContext&, std::string path) { return extract_document_text(path); }, TaskLane::long_running)};
}

}  // namespace vistrel
