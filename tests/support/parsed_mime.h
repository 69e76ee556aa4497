// Outgoing MIME messages read back the way a mail reader reads them, for
// the tests of what is queued and packed.
#pragma once

#include <gmime/gmime.h>

#include <sstream>
#include <string>
#include <vector>

// One message text, parsed back with GMime: its decoded header values, text
// and parts.
class ParsedMime {
public:
  explicit ParsedMime(const std::string &text) : text_(text) {
    g_mime_init();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(text_.data(), text_.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    message_ = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
  }
  ~ParsedMime() {
    if (message_)
      g_object_unref(message_);
  }
  ParsedMime(const ParsedMime &) = delete;
  ParsedMime &operator=(const ParsedMime &) = delete;

  bool ok() const { return message_ != nullptr; }
  // A header value, its encoded words decoded.
  std::string header(const char *name) const {
    const char *v = g_mime_object_get_header(GMIME_OBJECT(message_), name);
    if (!v && g_mime_message_get_mime_part(message_))
      v = g_mime_object_get_header(g_mime_message_get_mime_part(message_), name);
    return v ? take(g_mime_utils_header_decode_text(nullptr, v)) : "(none)";
  }
  std::string subject() const {
    const char *s = g_mime_message_get_subject(message_);
    return s ? s : "";
  }
  // Leaf part i (0 the text) of the message.
  GMimeObject *part(int i) const {
    GMimeObject *body = g_mime_message_get_mime_part(message_);
    if (GMIME_IS_MULTIPART(body))
      return i < g_mime_multipart_get_count(GMIME_MULTIPART(body))
                 ? g_mime_multipart_get_part(GMIME_MULTIPART(body), i)
                 : nullptr;
    return i == 0 ? body : nullptr;
  }
  // The text part converted into UTF-8.
  std::string text() const {
    GMimeObject *p = part(0);
    return p && GMIME_IS_TEXT_PART(p) ? take(g_mime_text_part_get_text(GMIME_TEXT_PART(p))) : "";
  }
  // The decoded bytes of a part.
  std::string content(int i) const {
    GMimeObject *p = part(i);
    if (!p || !GMIME_IS_PART(p))
      return "";
    GByteArray *bytes = g_byte_array_new();
    GMimeStream *out = g_mime_stream_mem_new_with_byte_array(bytes);
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(p)), out);
    std::string s(reinterpret_cast<const char *>(bytes->data), bytes->len);
    g_object_unref(out); // frees bytes too
    return s;
  }
  std::string filename(int i) const {
    GMimeObject *p = part(i);
    const char *n = p && GMIME_IS_PART(p) ? g_mime_part_get_filename(GMIME_PART(p)) : nullptr;
    return n ? n : "";
  }
  std::string type(int i) const {
    GMimeObject *p = part(i);
    return p ? take(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(p))) : "";
  }
  // The raw header lines of the message, each without its line feed.
  std::vector<std::string> headerLines() const {
    std::vector<std::string> lines;
    std::istringstream in(text_.substr(0, text_.find("\n\n") + 1));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // The raw body, after the header's empty line.
  std::string body() const { return text_.substr(text_.find("\n\n") + 2); }

private:
  static std::string take(char *s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }
  std::string text_;
  GMimeMessage *message_ = nullptr;
};

