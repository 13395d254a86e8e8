#include "stream_output.h"

#include <memory>
#include <string>

#include "visible_text.h"

namespace quorvane::tool {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// Output gathered into pieces of kPieceBytes, each written with one call.
class PieceWriter final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit PieceWriter(std::FILE* out) : out_(out) { piece_.reserve(kPieceBytes); }
  ~PieceWriter() override { flush(); }
  void write_character(char c) override {
    piece_.push_back(c);
    if (piece_.size() >= kPieceBytes) flush();
  }
  void write_characters(const char* s, std::size_t length) override {
    if (piece_.size() + length > kPieceBytes) flush();
    if (length >= kPieceBytes) {
      std::fwrite(s, 1, length, out_);  // a long run goes out as it is, never copied
    } else {
      piece_.append(s, length);
    }
  }
  void flush() {
    if (!piece_.empty()) std::fwrite(piece_.data(), 1, piece_.size(), out_);
    piece_.clear();
  }

 private:
  std::FILE* out_;
  std::string piece_;
};

using Json = nlohmann::ordered_json;

// The JSON of a value as dump(-1) writes it. Strings that are UTF-8 are escaped here, a
// run of plain bytes at a time (the serializer's own escaping takes a formatted write per
// control character: minutes for a value of hundreds of megabytes); everything else,
// text that is not UTF-8 among it, goes through the serializer, which replaces it.
class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out)
      : writer_(std::make_shared<PieceWriter>(out)),
        serializer_(writer_, ' ', nlohmann::json::error_handler_t::replace) {}

  void write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::object: {
        writer_->write_character('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
          if (!first) writer_->write_character(',');
          first = false;
          writeString(key);
          writer_->write_character(':');
          write(member);
        }
        writer_->write_character('}');
        break;
      }
      case Json::value_t::array: {
        writer_->write_character('[');
        bool first = true;
        for (const Json& element : value) {
          if (!first) writer_->write_character(',');
          first = false;
          write(element);
        }
        writer_->write_character(']');
        break;
      }
      case Json::value_t::string:
        writeString(value.get_ref<const std::string&>());
        break;
      default:
        serializer_.dump(value, false, false, 0);
    }
  }
  void flush() { writer_->flush(); }

 private:
  void writeString(const std::string& text) {
    if (!isUtf8(text)) {
      serializer_.dump(Json(text), false, false, 0);
      return;
    }
    writer_->write_character('"');
    std::size_t run = 0;  // where the bytes not yet written start
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      writer_->write_characters(text.data() + run, i - run);
      run = i + 1;
      // The characters with an escape of their own, and those escapes.
      static constexpr std::string_view kNamed = "\b\t\n\f\r\"\\", kNames = "btnfr\"\\";
      static constexpr char kHex[] = "0123456789abcdef";
      const std::size_t named = kNamed.find(static_cast<char>(c));
      if (named != std::string_view::npos) {
        const char escape[2] = {'\\', kNames[named]};
        writer_->write_characters(escape, 2);
      } else {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        writer_->write_characters(escape, 6);
      }
    }
    writer_->write_characters(text.data() + run, text.size() - run);
    writer_->write_character('"');
  }

  std::shared_ptr<PieceWriter> writer_;
  nlohmann::detail::serializer<Json> serializer_;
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
  JsonWriter writer(out);
  writer.write(value);
  writer.flush();
  std::fputc('\n', out);
}

}  // namespace quorvane::tool
