// Header decoding and message renditions over GMime.
//
// A rendition is written line by line to a file: every line ends in "\n",
// and the text is valid UTF-8 whatever the message held. Parts are walked
// depth first; a part's number is given the first time the walk meets it,
// whether it is shown or only listed, so the numbers in the rendition agree
// with the part list and with writePart.
#include "mime/mime.h"

#include "mime/gobject_ptr.h"
#include "mime/utf8.h"
#include "platform/process.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::string fallback;

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// The parser options every decoding uses: the fallback character sets for
// undeclared 8-bit text, in the order they are tried (UTF-8 first, so that
// valid UTF-8 is taken as it is; ISO 8859-1 last, which converts anything).
// The options are made on first use and again when the fallback changes;
// pelk-import decodes headers on several threads, hence the lock.
GMimeParserOptions *parserOptions() {
  static std::mutex lock;
  static GMimeParserOptions *options = nullptr;
  static std::string optionsFallback = "-";
  std::lock_guard<std::mutex> hold(lock);
  initialise();
  if (options && optionsFallback == fallback)
    return options;
  if (options)
    g_mime_parser_options_free(options);
  options = g_mime_parser_options_new();
  const char *charsets[4] = {"UTF-8", nullptr, nullptr, nullptr};
  int n = 1;
  if (!fallback.empty())
    charsets[n++] = fallback.c_str();
  charsets[n++] = "ISO-8859-1";
  g_mime_parser_options_set_fallback_charsets(options, charsets);
  optionsFallback = fallback;
  return options;
}

bool hasHighByteOrWord(const char *s, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || c < 0x20 || (c == '=' && i + 1 < n && s[i + 1] == '?'))
      return true;
  }
  return false;
}

bool sameName(const char *a, const char *b) { return a && b && strcasecmp(a, b) == 0; }

bool isUtf8OrAscii(const char *charset) {
  return sameName(charset, "utf-8") || sameName(charset, "utf8") || sameName(charset, "us-ascii") ||
         sameName(charset, "ascii");
}

// Control characters (C0, DEL and C1) become blanks: a decoded word never
// breaks a line or sends the terminal a control sequence.
std::string blankControls(std::string in) {
  for (std::size_t i = 0; i < in.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x20 || c == 0x7F) {
      in[i] = ' ';
    } else if (c == 0xC2 && i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(in[i + 1]) <= 0x9F) {
      in.replace(i, 2, " ");
    }
  }
  return in;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// The bytes of an encoded word's text: Q (RFC 2047 4.2) or B (base64).
// false for anything but well-formed text.
bool decodeWordText(char encoding, const char *p, const char *end, std::string &out) {
  if (encoding == 'Q' || encoding == 'q') {
    for (; p < end; p++) {
      if (*p == '_') {
        out += ' ';
      } else if (*p == '=') {
        if (end - p < 3 || hexValue(p[1]) < 0 || hexValue(p[2]) < 0)
          return false;
        out += static_cast<char>(hexValue(p[1]) * 16 + hexValue(p[2]));
        p += 2;
      } else {
        out += *p;
      }
    }
    return true;
  }
  if (encoding != 'B' && encoding != 'b')
    return false;
  unsigned bits = 0;
  int count = 0;
  for (; p < end && *p != '='; p++) {
    const int v = base64Value(*p);
    if (v < 0)
      return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 1)
    return false;
  if (count == 2)
    out += static_cast<char>(bits >> 4);
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  }
  for (; p < end; p++)
    if (*p != '=')
      return false;
  return true;
}

// The encoded words of the common character sets (UTF-8, US-ASCII and ISO
// 8859-1) decoded without GMime, which opens a converter for every ISO
// 8859-1 word and takes four times as long. false for any text this does
// not read exactly as RFC 2047 says: another character set, a malformed
// word, 8-bit text around the words, invalid UTF-8; GMime decodes those.
bool decodeCommonWords(const std::string &text, std::string &out) {
  out.clear();
  std::string pending; // the bytes of adjacent words of one character set
  bool pendingLatin1 = false;
  std::size_t pos = 0;
  std::size_t afterWord = std::string::npos; // where the last word ended
  auto flush = [&]() {
    if (pendingLatin1) {
      for (char c : pending)
        appendUtf8(out, static_cast<unsigned char>(c));
    } else {
      if (!validUtf8(pending.data(), pending.size()))
        return false;
      out += pending;
    }
    pending.clear();
    return true;
  };
  while (pos < text.size()) {
    const std::size_t word = text.find("=?", pos);
    const std::size_t plainEnd = word == std::string::npos ? text.size() : word;
    const std::string between = text.substr(pos, plainEnd - pos);
    for (char c : between)
      if (static_cast<unsigned char>(c) >= 0x80)
        return false;
    // Blanks between two encoded words are no part of the text.
    const bool onlyBlanks = between.find_first_not_of(" \t") == std::string::npos;
    if (word == std::string::npos || !(afterWord == pos && onlyBlanks)) {
      if (!flush())
        return false;
      out += between;
    }
    if (word == std::string::npos)
      break;
    const std::size_t q1 = text.find('?', word + 2);
    const std::size_t q2 = q1 == std::string::npos ? q1 : text.find('?', q1 + 1);
    const std::size_t close = q2 == std::string::npos ? q2 : text.find("?=", q2 + 1);
    if (close == std::string::npos || q2 != q1 + 2)
      return false;
    std::string charset = text.substr(word + 2, q1 - word - 2);
    charset = charset.substr(0, charset.find('*'));
    const bool latin1 = sameName(charset.c_str(), "iso-8859-1");
    if (!latin1 && !isUtf8OrAscii(charset.c_str()))
      return false;
    if (latin1 != pendingLatin1 && !flush())
      return false;
    pendingLatin1 = latin1;
    if (!decodeWordText(text[q1 + 1], text.data() + q2 + 1, text.data() + close, pending))
      return false;
    pos = afterWord = close + 2;
  }
  return flush();
}

// Text in a known character set converted to UTF-8 (invalid input bytes
// skipped); false when iconv does not know the set.
bool convertCharset(const char *charset, const char *in, std::size_t n, std::string &out) {
  initialise();
  iconv_t cd = g_mime_iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  out.clear();
  char buf[4096];
  char *src = const_cast<char *>(in);
  std::size_t left = n;
  while (left > 0) {
    char *dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r != static_cast<std::size_t>(-1))
      continue;
    if (errno == E2BIG)
      continue;
    // An invalid or cut sequence: the byte is skipped and shown as '?'.
    out += '?';
    src++;
    left--;
  }
  char *dst = buf;
  std::size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<std::size_t>(dst - buf));
  g_mime_iconv_close(cd);
  return true;
}

// Undeclared 8-bit text: itself when valid UTF-8, else converted from the
// fallback character set, else from ISO 8859-1.
std::string undeclaredToUtf8(const char *s, std::size_t n) {
  if (validUtf8(s, n))
    return std::string(s, n);
  std::string out;
  if (!fallback.empty() && convertCharset(fallback.c_str(), s, n, out) &&
      validUtf8(out.data(), out.size()))
    return out;
  out.clear();
  for (std::size_t i = 0; i < n; i++)
    appendUtf8(out, static_cast<unsigned char>(s[i]));
  return out;
}

// A header value unfolded: line breaks with the blanks after them become one
// blank; leading and trailing blanks go.
std::string unfold(const char *raw) {
  std::string out;
  for (const char *p = raw; *p; p++) {
    if (*p == '\r')
      continue;
    if (*p == '\n') {
      while (p[1] == ' ' || p[1] == '\t')
        p++;
      out += ' ';
      continue;
    }
    out += *p;
  }
  const std::size_t a = out.find_first_not_of(" \t");
  if (a == std::string::npos)
    return "";
  const std::size_t b = out.find_last_not_of(" \t");
  return out.substr(a, b - a + 1);
}

std::string lower(const char *s) {
  std::string out = s ? s : "";
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A name from the message fit for a note line: its printable ASCII, at
// most 40 characters.
std::string shownName(const char *name) {
  std::string out;
  for (const char *p = name; p && *p && out.size() < 40; p++)
    if (*p > ' ' && *p < 0x7F)
      out += *p;
  return out;
}

// Lines written to the rendition file, with the first error kept and the
// text limit applied: past it, one note line and nothing more.
class Writer {
public:
  Writer(std::FILE *out, long limit) : out_(out), limit_(limit) {}

  void line(const std::string &text) { line(text.data(), text.size()); }
  void line(const char *s, std::size_t n) {
    if (stopped_)
      return;
    if (written_ + static_cast<long>(n) + 1 > limit_) {
      stopped_ = true;
      const std::string note =
          "[-- The text stops here: the message shows at most " + sizeText(limit_) + " --]\n";
      put(note.data(), note.size());
      return;
    }
    put(s, n);
    put("\n", 1);
  }
  // A note of the renderer's own, written even past the limit.
  void note(const std::string &text) {
    put(text.data(), text.size());
    put("\n", 1);
  }
  bool failed() const { return failed_; }
  bool stopped() const { return stopped_; }
  long written() const { return written_; }

private:
  void put(const char *s, std::size_t n) {
    if (failed_ || n == 0)
      return;
    if (std::fwrite(s, 1, n, out_) != n)
      failed_ = true;
    written_ += static_cast<long>(n);
  }

  std::FILE *out_;
  long limit_;
  long written_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
};

// A parsed message over a file's byte range; the parser reads through the
// stream on demand, so parts' contents stay in the file.
struct Parsed {
  mimeptr::Object<GMimeStream> stream;
  mimeptr::Object<GMimeParser> parser;
  mimeptr::Object<GMimeMessage> message;
};

bool parse(std::FILE *in, long start, long length, Parsed &p) {
  GMimeParserOptions *options = parserOptions();
  const int fd = dup(fileno(in));
  if (fd < 0)
    return false;
  p.stream.reset(g_mime_stream_fs_new_with_bounds(fd, start, start + length));
  if (!p.stream) {
    close(fd);
    return false;
  }
  p.parser.reset(g_mime_parser_new_with_stream(p.stream.get()));
  g_mime_parser_set_format(p.parser.get(), GMIME_FORMAT_MESSAGE);
  g_mime_parser_set_persist_stream(p.parser.get(), TRUE);
  p.message.reset(g_mime_parser_construct_message(p.parser.get(), options));
  return p.message != nullptr;
}

// The content of a leaf part as a stream of its decoded bytes (the transfer
// encoding undone), from the start.
mimeptr::Object<GMimeStream> decodedStream(GMimePart *part) {
  GMimeDataWrapper *content = g_mime_part_get_content(part);
  if (!content)
    return nullptr;
  GMimeStream *raw = g_mime_data_wrapper_get_stream(content);
  if (!raw)
    return nullptr;
  g_mime_stream_reset(raw);
  mimeptr::Object<GMimeStream> filtered(g_mime_stream_filter_new(raw));
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
  if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
      encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
      encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
    mimeptr::Object<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
  }
  return filtered;
}

long estimatedSize(GMimePart *part) {
  GMimeDataWrapper *content = g_mime_part_get_content(part);
  GMimeStream *raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
  const gint64 n = raw ? g_mime_stream_length(raw) : 0;
  if (n <= 0)
    return 0;
  switch (g_mime_data_wrapper_get_encoding(content)) {
  case GMIME_CONTENT_ENCODING_BASE64:
    // Four characters hold three bytes; lines of 76 characters and a line end.
    return static_cast<long>((n - n / 77) * 3 / 4);
  case GMIME_CONTENT_ENCODING_UUENCODE:
    return static_cast<long>(n * 45 / 62);
  default:
    return static_cast<long>(n);
  }
}

std::string mimeType(GMimeObject *object) {
  GMimeContentType *type = g_mime_object_get_content_type(object);
  if (!type)
    return "text/plain";
  mimeptr::String name(g_mime_content_type_get_mime_type(type));
  return lower(name.get());
}

// Splits the bytes it is given into lines (a CR before LF dropped, NUL bytes
// dropped, very long lines cut into pieces) and hands each on.
class LineSplitter {
public:
  template <class F> void feed(const char *s, std::size_t n, F &&emit) {
    for (std::size_t i = 0; i < n; i++) {
      const char c = s[i];
      if (c == '\n') {
        if (!line_.empty() && line_.back() == '\r')
          line_.pop_back();
        emit(line_);
        line_.clear();
        continue;
      }
      if (c == '\0')
        continue;
      line_ += c;
      if (line_.size() >= MAX_LINE) {
        const std::size_t cut = utf8CutLength(line_.data(), line_.size());
        std::string rest = line_.substr(cut);
        line_.resize(cut);
        emit(line_);
        line_ = rest;
      }
    }
  }
  template <class F> void finish(F &&emit) {
    if (!line_.empty())
      emit(line_);
    line_.clear();
  }

private:
  static const std::size_t MAX_LINE = 16384;
  std::string line_;
};

// format=flowed (RFC 3676) text joined into paragraphs, written wrapped at
// width characters.
class Flowed {
public:
  Flowed(Writer &out, int width, bool delSp)
      : out_(out), width_(width > 10 ? width : 10), delSp_(delSp) {}

  void take(std::string line) {
    int depth = 0;
    while (depth < static_cast<int>(line.size()) && line[depth] == '>')
      depth++;
    line.erase(0, depth);
    if (!line.empty() && line[0] == ' ')
      line.erase(0, 1);
    const bool soft = !line.empty() && line.back() == ' ' && line != "-- ";
    if (depth != depth_)
      flush();
    depth_ = depth;
    if (soft && delSp_)
      line.pop_back();
    paragraph_ += line;
    open_ = true;
    if (!soft || paragraph_.size() > 65536)
      flush();
  }
  void flush() {
    if (!open_)
      return;
    open_ = false;
    std::string prefix(static_cast<std::size_t>(depth_), '>');
    if (depth_ > 0)
      prefix += ' ';
    const std::size_t room = width_ > static_cast<int>(prefix.size()) + 10
                                 ? static_cast<std::size_t>(width_) - prefix.size()
                                 : 10;
    wrap(prefix, room);
    paragraph_.clear();
  }

private:
  // Words go on a line while it has room; a word longer than a line gets a
  // line of its own (the pager cuts it at the edge).
  void wrap(const std::string &prefix, std::size_t room) {
    const std::string &p = paragraph_;
    if (p == "-- ") {
      out_.line(prefix + p);
      return;
    }
    if (p.empty()) {
      out_.line(prefix.substr(0, prefix.find_last_not_of(' ') + 1));
      return;
    }
    std::size_t pos = 0;
    while (pos < p.size()) {
      std::size_t lineEnd = pos, chars = 0, lastBreak = std::string::npos;
      const char *s = p.data();
      while (lineEnd < p.size()) {
        if (s[lineEnd] == ' ')
          lastBreak = lineEnd;
        if (chars == room)
          break;
        const char *q = s + lineEnd;
        nextCodePoint(q, s + p.size());
        lineEnd = static_cast<std::size_t>(q - s);
        chars++;
      }
      if (lineEnd < p.size() && lastBreak != std::string::npos && lastBreak > pos)
        lineEnd = lastBreak + 1;
      else if (lineEnd < p.size())
        while (lineEnd < p.size() && s[lineEnd] != ' ')
          lineEnd++;
      std::string piece = p.substr(pos, lineEnd - pos);
      while (!piece.empty() && piece.back() == ' ')
        piece.pop_back();
      out_.line(prefix + piece);
      pos = lineEnd;
      while (pos < p.size() && s[pos] == ' ')
        pos++;
    }
  }

  Writer &out_;
  int width_;
  bool delSp_;
  int depth_ = 0;
  bool open_ = false;
  std::string paragraph_;
};

// The value of a header as the rendition shows it: decoded, and for the
// Content- headers with RFC 2231 parameters (name*=charset''text, name*0=)
// their parameters written plainly.
std::string shownValue(const std::string &name, const std::string &value) {
  const bool parameters =
      sameName(name.c_str(), "Content-Type") || sameName(name.c_str(), "Content-Disposition");
  const std::size_t semicolon = value.find(';');
  if (!parameters || semicolon == std::string::npos || value.find("*=") == std::string::npos)
    return decodeHeaderText(value);
  GMimeParamList *list = g_mime_param_list_parse(parserOptions(), value.c_str() + semicolon + 1);
  if (!list)
    return decodeHeaderText(value);
  std::string shown = decodeHeaderText(value.substr(0, semicolon));
  const int n = g_mime_param_list_length(list);
  for (int i = 0; i < n; i++) {
    GMimeParam *param = g_mime_param_list_get_parameter_at(list, i);
    const char *paramName = g_mime_param_get_name(param);
    const char *paramValue = g_mime_param_get_value(param);
    if (!paramName || !paramValue)
      continue;
    shown += "; " + decodeHeaderText(paramName, std::strlen(paramName)) + "=\"" +
             decodeHeaderText(paramValue, std::strlen(paramValue)) + "\"";
  }
  g_object_unref(list);
  return shown;
}

class Renderer {
public:
  Renderer(Writer &out, const RenderOptions &options, std::vector<MessagePart> *parts)
      : out_(out), options_(options), parts_(parts) {}

  void message(GMimeMessage *m, bool top, int depth) {
    headers(m, top);
    out_.line("", 0);
    shownSomething_ = false;
    if (GMimeObject *body = g_mime_message_get_mime_part(m))
      walk(body, depth + 1, true);
  }

  // Walks to part `number`; null when there is none.
  GMimeObject *find(GMimeObject *object, int number, int depth = 0) {
    if (depth > options_.maxDepth)
      return nullptr;
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart *multi = GMIME_MULTIPART(object);
      const int n = g_mime_multipart_get_count(multi);
      for (int i = 0; i < n; i++)
        if (GMimeObject *found = find(g_mime_multipart_get_part(multi, i), number, depth + 1))
          return found;
      return nullptr;
    }
    if (++counted_ == number)
      return object;
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      GMimeObject *body = m ? g_mime_message_get_mime_part(m) : nullptr;
      if (body)
        return find(body, number, depth + 1);
    }
    return nullptr;
  }

  // Writes a leaf part's text as the pager shows it (it need not be text).
  void showPart(GMimeObject *object) {
    if (GMIME_IS_MESSAGE_PART(object)) {
      if (GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
        message(m, true, 0);
      return;
    }
    if (GMIME_IS_PART(object)) {
      if (mimeType(object) == "text/html")
        html(GMIME_PART(object));
      else
        text(GMIME_PART(object));
    }
  }

private:
  // The header lines of a message in the order they came: GMime keeps the
  // Content- headers with the message's body part, so both lists are merged
  // by their offsets.
  void headers(GMimeMessage *m, bool top) {
    std::vector<std::pair<gint64, GMimeHeader *>> all;
    GMimeObject *body = g_mime_message_get_mime_part(m);
    for (GMimeObject *object : {GMIME_OBJECT(m), body}) {
      GMimeHeaderList *list = object ? g_mime_object_get_header_list(object) : nullptr;
      const int n = list ? g_mime_header_list_get_count(list) : 0;
      for (int i = 0; i < n; i++) {
        GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
        all.emplace_back(g_mime_header_get_offset(h), h);
      }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : all) {
      const char *name = g_mime_header_get_raw_name(entry.second);
      const char *raw = g_mime_header_get_raw_value(entry.second);
      if (!name || !raw)
        continue;
      const std::string headerName = undeclaredToUtf8(name, std::strlen(name));
      std::string line = blankControls(headerName) + ": " + shownValue(headerName, unfold(raw));
      if (!top && options_.hiddenHeader && options_.hiddenHeader(line.c_str()))
        continue;
      out_.line(line);
    }
  }

  MessagePart describe(GMimeObject *object) {
    MessagePart part;
    part.number = ++counted_;
    part.type = mimeType(object);
    if (GMIME_IS_PART(object)) {
      GMimePart *p = GMIME_PART(object);
      if (const char *name = g_mime_part_get_filename(p))
        part.name = decodeHeaderText(name, std::strlen(name));
      part.size = estimatedSize(p);
    }
    part.isText = GMIME_IS_MESSAGE_PART(object) ||
                  (GMIME_IS_PART(object) && part.type.compare(0, 5, "text/") == 0);
    return part;
  }

  // Lists a part (and the parts inside it) without showing it.
  void list(GMimeObject *object, int depth) {
    if (depth > options_.maxDepth)
      return;
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart *multi = GMIME_MULTIPART(object);
      const int n = g_mime_multipart_get_count(multi);
      for (int i = 0; i < n; i++)
        list(g_mime_multipart_get_part(multi, i), depth + 1);
      return;
    }
    if (!admit())
      return;
    record(describe(object));
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (GMimeObject *body = m ? g_mime_message_get_mime_part(m) : nullptr)
        list(body, depth + 1);
    }
  }

  void record(const MessagePart &part) {
    if (parts_)
      parts_->push_back(part);
  }

  // Whether one more leaf part may be listed; past the limit, one note.
  bool admit() {
    if (counted_ < options_.maxParts)
      return true;
    if (!partsNoted_) {
      partsNoted_ = true;
      out_.note("[-- More than " + std::to_string(options_.maxParts) +
                " parts: the rest are not shown --]");
    }
    return false;
  }

  bool deep(int depth) {
    if (depth <= options_.maxDepth)
      return false;
    if (!depthNoted_) {
      depthNoted_ = true;
      out_.note("[-- Parts nested more than " + std::to_string(options_.maxDepth) +
                " deep are not shown --]");
    }
    return true;
  }

  // The child of a multipart/alternative to show: its text/plain part, else
  // a multipart (which may hold one), else the first.
  static int chooseAlternative(GMimeMultipart *multi) {
    const int n = g_mime_multipart_get_count(multi);
    int multipart = -1;
    for (int i = 0; i < n; i++) {
      GMimeObject *child = g_mime_multipart_get_part(multi, i);
      if (GMIME_IS_PART(child) && mimeType(child) == "text/plain")
        return i;
      if (multipart < 0 && GMIME_IS_MULTIPART(child))
        multipart = i;
    }
    return multipart >= 0 ? multipart : 0;
  }

  void walk(GMimeObject *object, int depth, bool asBody) {
    if (deep(depth))
      return;
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart *multi = GMIME_MULTIPART(object);
      const int n = g_mime_multipart_get_count(multi);
      const bool alternative = mimeType(object) == "multipart/alternative";
      const int chosen = alternative ? chooseAlternative(multi) : -1;
      for (int i = 0; i < n; i++) {
        GMimeObject *child = g_mime_multipart_get_part(multi, i);
        if (alternative && i != chosen)
          list(child, depth + 1);
        else
          walk(child, depth + 1, asBody && (alternative || i == 0));
      }
      return;
    }
    if (!admit())
      return;
    const MessagePart part = describe(object);
    record(part);
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      separate();
      if (m) {
        headers(m, false);
        out_.line("", 0);
        shownSomething_ = false;
        if (GMimeObject *body = g_mime_message_get_mime_part(m))
          walk(body, depth + 1, true);
      }
      return;
    }
    if (!GMIME_IS_PART(object))
      return;
    GMimePart *leaf = GMIME_PART(object);
    if (part.type == "text/html" && asBody && !shownSomething_) {
      separate();
      html(leaf);
      return;
    }
    if (part.isText && part.type != "text/html" && !g_mime_part_is_attachment(leaf)) {
      separate();
      text(leaf);
      return;
    }
    if (part.isText && part.type == "text/plain") {
      separate();
      text(leaf);
      return;
    }
    out_.line(partLine(part));
    shownSomething_ = true;
  }

  // An empty line between one shown text and the next.
  void separate() {
    if (shownSomething_)
      out_.line("", 0);
    shownSomething_ = true;
  }

  // The part's charset, with a note and ISO 8859-1 in place of one that
  // iconv does not know; empty for undeclared or UTF-8 text.
  std::string sourceCharset(GMimeObject *object) {
    const char *charset = g_mime_object_get_content_type_parameter(object, "charset");
    if (!charset || !*charset || isUtf8OrAscii(charset))
      return "";
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      g_mime_iconv_close(cd);
      return charset;
    }
    out_.line("[-- Unknown character set \"" + shownName(charset) + "\": shown as ISO 8859-1 --]");
    return "ISO-8859-1";
  }

  // Reads the decoded bytes of the part, converted to UTF-8 from charset,
  // and hands them on in chunks; stops at the text limit.
  template <class F> void readConverted(GMimePart *part, const std::string &charset, F &&take) {
    mimeptr::Object<GMimeStream> stream = decodedStream(part);
    if (!stream)
      return;
    if (!charset.empty()) {
      mimeptr::Object<GMimeFilter> convert(g_mime_filter_charset_new(charset.c_str(), "UTF-8"));
      if (convert)
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(stream.get()), convert.get());
    }
    char buf[65536];
    ssize_t got;
    while (!out_.stopped() && !out_.failed() &&
           (got = g_mime_stream_read(stream.get(), buf, sizeof buf)) > 0)
      take(buf, static_cast<std::size_t>(got));
  }

  void text(GMimePart *part) {
    GMimeObject *object = GMIME_OBJECT(part);
    const std::string charset = sourceCharset(object);
    const char *format = g_mime_object_get_content_type_parameter(object, "format");
    const char *delsp = g_mime_object_get_content_type_parameter(object, "delsp");
    const bool flowed = sameName(format, "flowed");
    Flowed joiner(out_, options_.width, sameName(delsp, "yes"));
    LineSplitter lines;
    auto emit = [&](const std::string &line) {
      const std::string shown = undeclaredToUtf8(line.data(), line.size());
      if (flowed)
        joiner.take(shown);
      else
        out_.line(shown);
    };
    readConverted(part, charset, [&](const char *s, std::size_t n) { lines.feed(s, n, emit); });
    lines.finish(emit);
    joiner.flush();
  }

  void html(GMimePart *part) {
    const std::string charset = sourceCharset(GMIME_OBJECT(part));
    std::string doc;
    const std::size_t cap = static_cast<std::size_t>(options_.maxTextBytes);
    readConverted(part, charset, [&](const char *s, std::size_t n) {
      if (doc.size() < cap)
        doc.append(s, n < cap - doc.size() ? n : cap - doc.size());
    });
    std::string shown;
    if (!options_.htmlDump.empty() && dump(doc, shown)) {
      // the command's output as it came
    } else {
      if (!options_.htmlDump.empty())
        out_.line("[-- The html-dump command did not run: shown without its tags --]");
      shown = htmlToText(doc.data(), doc.size());
    }
    LineSplitter lines;
    auto emit = [&](const std::string &line) {
      out_.line(undeclaredToUtf8(line.data(), line.size()));
    };
    lines.feed(shown.data(), shown.size(), emit);
    lines.finish(emit);
  }

  // Runs the html-dump command with doc on its standard input; its output
  // in shown. false when it could not be run or failed.
  bool dump(const std::string &doc, std::string &shown) {
    const std::vector<std::string> words = commandWords(options_.htmlDump.c_str(), "", "").words;
    if (words.empty())
      return false;
    std::vector<const char *> argv;
    for (const std::string &w : words)
      argv.push_back(w.c_str());
    argv.push_back(nullptr);
    std::FILE *input = std::tmpfile();
    std::FILE *output = std::tmpfile();
    bool ok = input && output && std::fwrite(doc.data(), 1, doc.size(), input) == doc.size() &&
              std::fflush(input) == 0 && std::fseek(input, 0, SEEK_SET) == 0 &&
              lseek(fileno(input), 0, SEEK_SET) == 0;
    if (ok)
      ok = runFilterProcess(argv.data(), fileno(input), fileno(output)) == 0;
    if (ok && lseek(fileno(output), 0, SEEK_SET) == 0) {
      char buf[65536];
      ssize_t got;
      const std::size_t cap = static_cast<std::size_t>(options_.maxTextBytes);
      while ((got = read(fileno(output), buf, sizeof buf)) > 0 && shown.size() < cap)
        shown.append(buf, static_cast<std::size_t>(got));
    }
    if (input)
      std::fclose(input);
    if (output)
      std::fclose(output);
    return ok;
  }

  Writer &out_;
  const RenderOptions &options_;
  std::vector<MessagePart> *parts_;
  int counted_ = 0;
  bool partsNoted_ = false;
  bool depthNoted_ = false;
  bool shownSomething_ = false;
};

bool headerNeedsRendition(const std::string &header) {
  if (!validUtf8(header.data(), header.size()))
    return true;
  if (header.find("=?") != std::string::npos)
    return true;
  // The lines of the two MIME headers that decide, unfolded and lower case.
  std::string type, encoding;
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find('\n', pos);
    if (end == std::string::npos)
      end = header.size();
    std::string line = lower(header.substr(pos, end - pos).c_str());
    pos = end + 1;
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) {
      end = header.find('\n', pos);
      if (end == std::string::npos)
        end = header.size();
      line += lower(header.substr(pos, end - pos).c_str());
      pos = end + 1;
    }
    if (line.compare(0, 13, "content-type:") == 0)
      type = line.substr(13);
    else if (line.compare(0, 26, "content-transfer-encoding:") == 0)
      encoding = line.substr(26);
  }
  for (const char *e : {"base64", "quoted-printable", "uuencode", "x-uue"})
    if (encoding.find(e) != std::string::npos)
      return true;
  if (type.empty())
    return false;
  const std::size_t a = type.find_first_not_of(" \t\r");
  if (a == std::string::npos)
    return false;
  if (type.compare(a, 10, "text/plain") != 0)
    return true;
  if (type.find("flowed") != std::string::npos)
    return true;
  const std::size_t c = type.find("charset=");
  if (c == std::string::npos)
    return false;
  std::string charset = type.substr(c + 8);
  charset.erase(0, charset.find_first_not_of(" \t\""));
  charset = charset.substr(0, charset.find_first_of(" \t\";\r"));
  return !isUtf8OrAscii(charset.c_str());
}

} // namespace

void setFallbackCharset(const char *name) { fallback = name ? name : ""; }

const std::string &fallbackCharset() { return fallback; }

std::string decodeHeaderText(const char *text, std::size_t length) {
  if (!hasHighByteOrWord(text, length))
    return std::string(text, length);
  // GMime works on NUL-terminated text: anything after a NUL is dropped.
  const std::string copy(text, strnlen(text, length));
  if (copy.find("=?") == std::string::npos)
    return blankControls(undeclaredToUtf8(copy.data(), copy.size()));
  std::string common;
  if (decodeCommonWords(copy, common))
    return blankControls(std::move(common));
  mimeptr::String decoded(g_mime_utils_header_decode_text(parserOptions(), copy.c_str()));
  if (!decoded)
    return blankControls(undeclaredToUtf8(copy.data(), copy.size()));
  const std::size_t n = std::strlen(decoded.get());
  return blankControls(undeclaredToUtf8(decoded.get(), n));
}

std::string decodeHeaderLines(const char *header, std::size_t length) {
  const std::string whole(header, length);
  if (validUtf8(header, length) && whole.find("=?") == std::string::npos)
    return whole;
  std::string out;
  std::size_t pos = 0;
  while (pos < length) {
    std::size_t end = pos;
    // A logical line: the physical line and the ones that begin blank.
    do {
      const void *nl = std::memchr(header + end, '\n', length - end);
      end = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - header) + 1 : length;
    } while (end < length && (header[end] == ' ' || header[end] == '\t'));
    const std::string line = unfold(std::string(header + pos, end - pos).c_str());
    pos = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.find_first_of(" \t") < colon) {
      out += decodeHeaderText(line) + "\n";
      continue;
    }
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    out += blankControls(undeclaredToUtf8(line.data(), colon)) + ": " +
           (value == std::string::npos ? std::string() : decodeHeaderText(line.substr(value))) +
           "\n";
  }
  return out;
}

std::string sizeText(long size) {
  char buf[32];
  if (size < 1024)
    std::snprintf(buf, sizeof buf, "%ld bytes", size);
  else if (size < 1024L * 1024)
    std::snprintf(buf, sizeof buf, "%ld KB", (size + 1023) / 1024);
  else
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(size) / (1024.0 * 1024.0));
  return buf;
}

std::string partLine(const MessagePart &part) {
  std::string line = "[-- " + std::to_string(part.number) + ": " + part.type;
  if (!part.name.empty())
    line += ", \"" + part.name + "\"";
  line += ", " + sizeText(part.size) + " --]";
  return line;
}

std::string safePartFileName(const MessagePart &part) {
  std::string name = part.name;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  std::string safe;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
      safe += c;
  safe.erase(0, safe.find_first_not_of(". "));
  if (safe.empty())
    safe = "part-" + std::to_string(part.number);
  return safe;
}

int messageNeedsRendition(std::FILE *in, long start, long length) {
  if (length <= 0 || std::fseek(in, start, SEEK_SET) != 0)
    return 0;
  // A header longer than this is rendered: the check stays bounded.
  const std::size_t MAX_HEADER = 256 * 1024;
  const std::size_t CHUNK = 65536;
  std::string text; // the header, then carried bytes of the body
  long left = length;
  std::size_t headerEnd = std::string::npos, bodyStart = 0;
  std::vector<char> chunk(CHUNK + 4);
  while (headerEnd == std::string::npos && left > 0) {
    const std::size_t want =
        static_cast<std::size_t>(left < static_cast<long>(CHUNK) ? left : CHUNK);
    const std::size_t got = std::fread(chunk.data(), 1, want, in);
    if (got == 0)
      break;
    left -= static_cast<long>(got);
    const std::size_t from = text.size() >= 2 ? text.size() - 2 : 0;
    text.append(chunk.data(), got);
    if (text[0] == '\n' || (text.size() > 1 && text[0] == '\r' && text[1] == '\n')) {
      headerEnd = 0;
      bodyStart = text[0] == '\n' ? 1 : 2;
      break;
    }
    // The empty line that ends the header, in LF or CR LF form.
    for (std::size_t i = from; i + 1 < text.size(); i++) {
      if (text[i] != '\n')
        continue;
      if (text[i + 1] == '\n') {
        headerEnd = i + 1;
        bodyStart = i + 2;
        break;
      }
      if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
        headerEnd = i + 1;
        bodyStart = i + 3;
        break;
      }
    }
    if (headerEnd == std::string::npos && text.size() > MAX_HEADER)
      return 1;
  }
  if (headerEnd == std::string::npos)
    return headerNeedsRendition(text);
  if (headerNeedsRendition(text.substr(0, headerEnd)))
    return 1;
  // The body must be valid UTF-8 (or 7-bit) to be shown as it is; a
  // sequence cut by a chunk's end is carried into the next chunk.
  std::string carried = text.substr(bodyStart);
  for (;;) {
    const std::size_t whole =
        left > 0 ? utf8CutLength(carried.data(), carried.size()) : carried.size();
    if (!validUtf8(carried.data(), whole))
      return 1;
    carried.erase(0, whole);
    if (left <= 0)
      return 0;
    const std::size_t want =
        static_cast<std::size_t>(left < static_cast<long>(CHUNK) ? left : CHUNK);
    const std::size_t got = std::fread(chunk.data(), 1, want, in);
    if (got == 0)
      return !carried.empty();
    left -= static_cast<long>(got);
    carried.append(chunk.data(), got);
  }
}

int renderMessage(std::FILE *in, long start, long length, std::FILE *out,
                  const RenderOptions &options, std::vector<MessagePart> *parts) {
  Parsed p;
  if (!parse(in, start, length, p))
    return 0;
  Writer writer(out, options.maxTextBytes);
  Renderer renderer(writer, options, parts);
  renderer.message(p.message.get(), true, 0);
  return !writer.failed() && std::fflush(out) == 0;
}

int writePart(std::FILE *in, long start, long length, int number, int decodeOnly, std::FILE *out,
              const RenderOptions &options) {
  Parsed p;
  if (!parse(in, start, length, p))
    return 0;
  Writer writer(out, options.maxTextBytes);
  Renderer renderer(writer, options, nullptr);
  GMimeObject *body = g_mime_message_get_mime_part(p.message.get());
  GMimeObject *part = body ? renderer.find(body, number) : nullptr;
  if (!part)
    return 0;
  if (!decodeOnly) {
    renderer.showPart(part);
    return !writer.failed() && std::fflush(out) == 0;
  }
  if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (!m)
      return 0;
    mimeptr::Object<GMimeStream> target(g_mime_stream_file_new(out));
    g_mime_stream_file_set_owner(GMIME_STREAM_FILE(target.get()), FALSE);
    const ssize_t n = g_mime_object_write_to_stream(GMIME_OBJECT(m), nullptr, target.get());
    return n >= 0 && g_mime_stream_flush(target.get()) == 0;
  }
  if (!GMIME_IS_PART(part))
    return 0;
  mimeptr::Object<GMimeStream> stream = decodedStream(GMIME_PART(part));
  if (!stream)
    return 1;
  char buf[65536];
  ssize_t got;
  while ((got = g_mime_stream_read(stream.get(), buf, sizeof buf)) > 0)
    if (std::fwrite(buf, 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
      return 0;
  return got == 0 && std::fflush(out) == 0;
}
