// Text of a document attached to a persona: PDF through poppler, anything else as UTF-8 text.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <limits>
#include <memory>

#include "commands/command_groups.hpp"
#include "commands/documents.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// The part of the file name after its last dot, lower-cased; empty for ".notes" or "README".
std::string extension_of(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return "";
    return to_lower_ascii(ext);
}

std::string pdf_text(const std::string& path) {
    auto fail = [](const std::string& why) { return CommandError("PDF extraction failed: " + why); };
    auto bytes = read_file_bytes(path);
    if (!bytes.bytes) throw fail(bytes.error);
    if (bytes.bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw fail("the file is too large");
    // poppler writes its own complaints about damaged files to stderr; the error text says enough.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.bytes->data(), static_cast<int>(bytes.bytes->size())));
    if (!doc) throw fail("not a readable PDF document");
    if (doc->is_locked() && doc->unlock("", "")) throw fail("the document is protected by a password");
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) throw fail("cannot read page " + std::to_string(i + 1));
        auto utf8 = page->text().to_utf8();
        if (i > 0) text += '\n';
        text.append(utf8.begin(), utf8.end());
    }
    return text;
}

std::string plain_text(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes.bytes) throw CommandError("Failed to read file: " + bytes.error);
    if (!is_valid_utf8(*bytes.bytes)) throw CommandError("Failed to read file: stream did not contain valid UTF-8");
    return std::move(*bytes.bytes);
}

}  // namespace

std::string extract_document_text(const std::string& path) {
    std::string text = extension_of(path) == "pdf" ? pdf_text(path) : plain_text(path);
    if (text.size() > kDocumentTextLimit) text.resize(utf8_prefix(text, kDocumentTextLimit).size());
    return text;
}

std::vector<CommandSpec> document_commands() {
    return {define_command<std::string>("extract_document_text", Mode::main, {"path"},
                                        [](CallContext&, std::string path) { return extract_document_text(path); })};
}

}  // namespace vistrel
