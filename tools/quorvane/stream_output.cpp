#include "stream_output.h"

#include <memory>

#include "visible_text.h"

namespace quorvane::tool {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

class FileAdapter final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit FileAdapter(std::FILE* out) : out_(out) {}
  void write_character(char c) override { std::fputc(c, out_); }
  void write_characters(const char* s, std::size_t length) override {
    std::fwrite(s, 1, length, out_);
  }

 private:
  std::FILE* out_;
};

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

TextSink fileSink(std::FILE* out) {
  return [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); };
}

void writeVisible(const TextSink& sink, std::string_view text,
                  std::optional<std::size_t> lineColumn) {
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > kPieceBytes) {
      cut = kPieceBytes;
      // Back to the start of a character (a sequence is at most 4 bytes long).
      for (int k = 0; k < 3 && isContinuation(text[cut]); ++k) --cut;
      if (text[cut - 1] == '\r' && text[cut] == '\n') --cut;
    }
    sink(visibleText(text.substr(0, cut), lineColumn));
    text.remove_prefix(cut);
  }
}

void printJSONLine(std::FILE* out, const nlohmann::ordered_json& value) {
  nlohmann::detail::serializer<nlohmann::ordered_json> serializer(
      std::make_shared<FileAdapter>(out), ' ', nlohmann::json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
  std::fputc('\n', out);
}

}  // namespace quorvane::tool
