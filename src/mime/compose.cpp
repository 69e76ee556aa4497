// Outgoing messages and the decoding of texts for the editor, over GMime.
#include "mime/compose.h"

#include "mime/gobject_ptr.h"
#include "mime/mime.h"
#include "mime/utf8.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

GMimeFormatOptions *formatOptions() {
  initialise();
  return g_mime_format_options_get_default();
}

std::string lowerCase(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string upperCase(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string takeString(char *s) {
  mimeptr::String owned(s);
  return owned ? std::string(owned.get()) : std::string();
}

// The longest line a folded header aims at, and the longest it may have.
const std::size_t FOLD_AT = 78;
const std::size_t MAX_LINE = 998;

bool isAddressField(const std::string &name) {
  static const char *const names[] = {"From",     "To",     "Cc", "Bcc", "Reply-To",
                                      "Sender", "Mail-Followup-To"};
  for (const char *n : names)
    if (strcasecmp(name.c_str(), n) == 0)
      return true;
  return false;
}

// The value of a field without its line breaks (a continuation line's
// leading blank stays) and without the one blank after the colon.
std::string unfoldedValue(const std::string &field, std::size_t colon) {
  std::string value;
  for (std::size_t i = colon + 1; i < field.size(); i++)
    if (field[i] != '\n' && field[i] != '\r')
      value += field[i];
  if (!value.empty() && value[0] == ' ')
    value.erase(0, 1);
  return value;
}

// "Name: value" folded at blanks into lines that stay under FOLD_AT bytes
// where a blank allows it; a continuation line begins with the blank it was
// broken at.
std::string fold(const std::string &line) {
  std::string out;
  std::size_t start = 0; // of the current output line in line
  // The first line keeps the name and the value's first word.
  std::size_t first = line.find(": ");
  first = first == std::string::npos ? 0 : first + 2;
  while (line.size() - start > FOLD_AT) {
    const std::size_t least = start == 0 ? first : start;
    // The last blank that leaves the line short enough, else the first one
    // after that: a word longer than a line keeps a line of its own.
    std::size_t cut = line.rfind(' ', start + FOLD_AT);
    if (cut == std::string::npos || cut <= least)
      cut = line.find(' ', std::max(start + FOLD_AT, least + 1));
    // Blanks at the start of a line are no place to break.
    while (cut != std::string::npos && cut > least && line[cut - 1] == ' ')
      cut--;
    if (cut == std::string::npos || cut <= least)
      break;
    out.append(line, start, cut - start);
    out += '\n';
    start = cut;
  }
  out.append(line, start, std::string::npos);
  out += '\n';
  return out;
}

// Text as B-encoded words of UTF-8, each at most 75 characters, joined by
// blanks: fit for a comment, where words must not hold "(", ")" or '"'.
std::string bWords(const std::string &text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = utf8CutLength(text.data() + at, std::min<std::size_t>(45, text.size() - at));
    if (n == 0)
      n = std::min<std::size_t>(45, text.size() - at);
    mimeptr::String b64(g_base64_encode(reinterpret_cast<const guchar *>(text.data() + at), n));
    if (!out.empty())
      out += ' ';
    out += "=?UTF-8?B?";
    out += b64.get();
    out += "?=";
    at += n;
  }
  return out;
}

// A display name (blanks around it kept) with its quoted strings taken as
// their text, as encoded words.
std::string encodePhrase(const std::string &run) {
  const std::size_t a = run.find_first_not_of(' ');
  if (a == std::string::npos)
    return run;
  const std::size_t b = run.find_last_not_of(' ');
  std::string text;
  bool quoted = false;
  for (std::size_t i = a; i <= b; i++) {
    if (run[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted && run[i] == '\\' && i + 1 <= b)
      i++;
    text += run[i];
  }
  std::string encoded = takeString(g_mime_utils_header_encode_phrase(formatOptions(), text.c_str(), "UTF-8"));
  return run.substr(0, a) + encoded + run.substr(b + 1);
}

// An address list with its names and comments encoded and its addresses as
// they are. A run of words before "<" (or ":", a group's name) is a name; a
// run elsewhere is a name only when it has no "@" in it.
std::string encodeAddresses(const std::string &value) {
  std::string out;
  std::string run;
  auto flush = [&](bool name) {
    if (!isAscii(run) && (name || run.find('@') == std::string::npos))
      out += encodePhrase(run);
    else
      out += run;
    run.clear();
  };
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < value.size() && value[end] != '"')
        end += value[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, value.size());
      run.append(value, i, end - i);
      i = end;
    } else if (c == '(') {
      flush(false);
      std::size_t end = i + 1;
      int depth = 1;
      while (end < value.size() && depth > 0) {
        if (value[end] == '\\')
          end++;
        else if (value[end] == '(')
          depth++;
        else if (value[end] == ')')
          depth--;
        end++;
      }
      end = std::min(end, value.size());
      const bool closed = depth == 0;
      std::string inner = value.substr(i + 1, end - i - 1 - (closed ? 1 : 0));
      out += isAscii(inner) ? value.substr(i, end - i) : "(" + bWords(inner) + ")";
      i = end;
    } else if (c == '<') {
      flush(true);
      std::size_t end = value.find('>', i);
      end = end == std::string::npos ? value.size() : end + 1;
      out.append(value, i, end - i);
      i = end;
    } else if (c == ',' || c == ';' || c == ':') {
      flush(c == ':');
      out += c;
      i++;
    } else {
      run += c;
      i++;
    }
  }
  flush(false);
  return out;
}

// Whether any line of the field (without its line feed) is MAX_LINE bytes
// or longer.
bool hasLongLine(const std::string &field) {
  std::size_t start = 0;
  while (start < field.size()) {
    std::size_t end = field.find('\n', start);
    if (end == std::string::npos)
      end = field.size();
    if (end - start >= MAX_LINE)
      return true;
    start = end + 1;
  }
  return false;
}

// Closes an iconv descriptor of GMime's when it goes.
struct Iconv {
  iconv_t cd;
  explicit Iconv(iconv_t c) : cd(c) {}
  ~Iconv() {
    if (ok())
      g_mime_iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Text in the character set from converted into the set to, every
// character of it; false when one does not fit or does not read.
bool convertText(const std::string &text, const char *to, const char *from, std::string &out) {
  Iconv conv(g_mime_iconv_open(to, from));
  if (!conv.ok())
    return false;
  out.clear();
  char buf[4096];
  char *src = const_cast<char *>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    char *dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(conv.cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r == static_cast<std::size_t>(-1) && errno == E2BIG)
      continue;
    // A character that does not fit, or one converted to something else.
    if (r != 0)
      return false;
  }
  char *dst = buf;
  std::size_t room = sizeof buf;
  if (iconv(conv.cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1))
    return false;
  out.append(buf, static_cast<std::size_t>(dst - buf));
  return true;
}

unsigned countTextLines(const std::string &s) {
  unsigned n = 0;
  for (char c : s)
    if (c == '\n')
      n++;
  if (!s.empty() && s.back() != '\n')
    n++;
  return n;
}

// "; name=..." parameters for one value, RFC 2231 when it is not ASCII,
// appended to the header line in line (which then ends in "\n").
void appendNameParameter(std::string &line, const char *parameter, const std::string &value) {
  mimeptr::Object<GMimeParamList> list(g_mime_param_list_new());
  g_mime_param_list_set_parameter(list.get(), parameter, value.c_str());
  GMimeParam *param = g_mime_param_list_get_parameter_at(list.get(), 0);
  if (param && !isAscii(value)) {
    g_mime_param_set_charset(param, "UTF-8");
    g_mime_param_set_encoding_method(param, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  }
  GString *text = g_string_new(line.c_str());
  g_mime_param_list_encode(list.get(), formatOptions(), TRUE, text);
  line.assign(text->str, text->len);
  g_string_free(text, TRUE);
  if (line.empty() || line.back() != '\n')
    line += '\n';
}

// Text in quoted-printable lines of at most 76 characters.
std::string quotedPrintable(const std::string &text) {
  std::vector<unsigned char> out(GMIME_QP_ENCODE_LEN(text.size()) + 8);
  int state = -1;
  guint32 save = 0;
  const std::size_t n = g_mime_encoding_quoted_encode_close(
      reinterpret_cast<const unsigned char *>(text.data()), text.size(), out.data(), &state, &save);
  return std::string(reinterpret_cast<const char *>(out.data()), n);
}

// The file at path in base64 lines of 76 characters, appended to out.
bool appendBase64File(const std::string &path, std::string &out) {
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (!in)
    return false;
  unsigned char buf[57 * 128];
  std::vector<unsigned char> encoded(GMIME_BASE64_ENCODE_LEN(sizeof buf) + 8);
  int state = 0;
  guint32 save = 0;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    const std::size_t m = g_mime_encoding_base64_encode_step(buf, n, encoded.data(), &state, &save);
    out.append(reinterpret_cast<const char *>(encoded.data()), m);
  }
  const bool failed = std::ferror(in);
  std::fclose(in);
  const std::size_t m = g_mime_encoding_base64_encode_close(nullptr, 0, encoded.data(), &state, &save);
  out.append(reinterpret_cast<const char *>(encoded.data()), m);
  if (!out.empty() && out.back() != '\n')
    out += '\n';
  return !failed;
}

} // namespace

int isAscii(const char *s, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80)
      return 0;
  return 1;
}

long firstInvalidUtf8Line(const std::string &text) {
  long number = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    if (!validUtf8(text.data() + start, end - start))
      return number;
    number++;
    start = end + 1;
  }
  return 0;
}

std::string mimeTypeOfName(const std::string &name, const char *typesFile) {
  const std::string fallbackType = "application/octet-stream";
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  if (dot == std::string::npos || dot + 1 == name.size() || (slash != std::string::npos && dot < slash))
    return fallbackType;
  const std::string extension = lowerCase(name.substr(dot + 1));
  std::FILE *in = typesFile ? std::fopen(typesFile, "r") : nullptr;
  if (!in)
    return fallbackType;
  std::string found;
  char line[1024];
  while (found.empty() && std::fgets(line, sizeof line, in)) {
    if (line[0] == '#')
      continue;
    char *save = nullptr;
    char *type = strtok_r(line, " \t\r\n", &save);
    if (!type || !std::strchr(type, '/'))
      continue;
    while (char *ext = strtok_r(nullptr, " \t\r\n", &save))
      if (lowerCase(ext) == extension) {
        found = type;
        break;
      }
  }
  std::fclose(in);
  return found.empty() ? fallbackType : lowerCase(found);
}

std::string encodeHeaderField(const std::string &field) {
  if (isAscii(field) && !hasLongLine(field))
    return field;
  const std::size_t colon = field.find(':');
  if (colon == std::string::npos)
    return field;
  const std::string name = field.substr(0, colon);
  std::string value = unfoldedValue(field, colon);
  if (!isAscii(value))
    value = isAddressField(name)
                ? encodeAddresses(value)
                : takeString(g_mime_utils_header_encode_text(formatOptions(), value.c_str(), "UTF-8"));
  return fold(name + ": " + value);
}

std::string outgoingCharset(const std::string &text, const std::string &preferred,
                            std::string &converted) {
  initialise();
  if (!preferred.empty()) {
    const std::string canon = lowerCase(g_mime_charset_canon_name(preferred.c_str()));
    const bool unicode = canon == "utf-8" || canon == "us-ascii" || canon == "ascii" || canon == "utf8";
    if (!unicode && convertText(text, canon.c_str(), "UTF-8", converted))
      return upperCase(canon);
  }
  converted = text;
  return "UTF-8";
}

int buildOutgoingBody(const std::string &text, const std::vector<Attachment> &attachments,
                      const std::string &preferredCharset, const std::string &boundary,
                      OutgoingBody &out, std::string &error) {
  out = OutgoingBody();
  if (!validUtf8(text.data(), text.size())) {
    error = "the text is not valid UTF-8";
    return 0;
  }
  const bool ascii = isAscii(text);
  std::string converted;
  const std::string charset = ascii ? "US-ASCII" : outgoingCharset(text, preferredCharset, converted);
  // 8bit allows lines of less than 998 bytes; a longer one goes in
  // quoted-printable, which breaks it softly.
  const bool longLines = !ascii && hasLongLine(converted);
  if (longLines)
    converted = quotedPrintable(converted);
  const std::string encoding = ascii ? "7bit" : longLines ? "quoted-printable" : "8bit";
  if (attachments.empty()) {
    if (ascii) {
      out.body = text;
    } else {
      out.mimeHeader = "MIME-Version: 1.0\nContent-Type: text/plain; charset=" + charset +
                       "\nContent-Transfer-Encoding: " + encoding + "\n";
      out.body = converted;
    }
    out.lines = countTextLines(out.body);
    return 1;
  }

  // The boundary must not be found in the text (base64 lines hold no "_").
  std::string b = boundary;
  while (text.find(b) != std::string::npos)
    b += '_';
  std::string body = "--" + b + "\nContent-Type: text/plain; charset=" + charset +
                     "\nContent-Transfer-Encoding: " + encoding + "\n\n";
  body += ascii ? text : converted;
  // The line break before a boundary belongs to the boundary: the text
  // keeps its own last one.
  body += "\n";
  for (const Attachment &a : attachments) {
    body += "--" + b + "\n";
    std::string line = "Content-Type: " + (a.type.empty() ? mimeTypeOfName(a.name) : a.type);
    appendNameParameter(line, "name", a.name);
    body += line;
    line = "Content-Disposition: attachment";
    appendNameParameter(line, "filename", a.name);
    body += line;
    body += "Content-Transfer-Encoding: base64\n\n";
    if (!appendBase64File(a.path, body)) {
      error = a.path;
      return 0;
    }
  }
  body += "--" + b + "--\n";
  out.mimeHeader = "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + b +
                   "\"\nContent-Transfer-Encoding: " + (longLines || ascii ? "7bit" : "8bit") +
                   "\n";
  out.body.swap(body);
  out.lines = countTextLines(out.body);
  return 1;
}

int writeDecodedBody(std::FILE *in, long start, long length, std::FILE *out, const char *prefix,
                     int dropSignature, const std::string &htmlDump) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> rendition(std::tmpfile(), std::fclose);
  if (!rendition)
    return 0;
  RenderOptions how;
  how.width = 76;
  how.htmlDump = htmlDump;
  if (!renderMessage(in, start, length, rendition.get(), how, nullptr))
    return 0;
  std::rewind(rendition.get());
  std::vector<std::string> lines;
  std::string line;
  bool inHeader = true;
  int c;
  while ((c = std::getc(rendition.get())) != EOF) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (inHeader)
      inHeader = !line.empty();
    else
      lines.push_back(line);
    line.clear();
  }
  if (dropSignature)
    for (std::size_t i = lines.size(); i-- > 0;)
      if (lines[i] == "-- ") {
        lines.resize(i);
        break;
      }
  for (const std::string &l : lines) {
    if (prefix)
      std::fputs(prefix, out);
    std::fwrite(l.data(), 1, l.size(), out);
    std::fputc('\n', out);
  }
  return !std::ferror(out);
}

namespace {

bool isMimeField(const char *name) {
  return strcasecmp(name, "MIME-Version") == 0 || strncasecmp(name, "Content-", 8) == 0;
}

// A decoded header value of a queued message; names in address fields that
// need it are quoted again, so that the list reads the same when it is
// encoded once more.
std::string decodedValue(const char *name, const char *raw) {
  std::string text = raw ? raw : "";
  const std::size_t a = text.find_first_not_of(" \t\r\n");
  text = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
  if (isAddressField(name) && text.find("=?") != std::string::npos) {
    InternetAddressList *list = internet_address_list_parse(nullptr, text.c_str());
    if (list) {
      std::string out = takeString(internet_address_list_to_string(list, formatOptions(), FALSE));
      g_object_unref(list);
      if (!out.empty())
        return decodeHeaderText(out);
    }
  }
  return decodeHeaderText(text);
}

// Writes the decoded content of part to the file at path.
bool writeContent(GMimeObject *object, const std::string &path) {
  mimeptr::Object<GMimeStream> file(g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr));
  if (!file)
    return false;
  bool ok;
  if (GMIME_IS_PART(object)) {
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
    ok = !content || g_mime_data_wrapper_write_to_stream(content, file.get()) >= 0;
  } else {
    ok = g_mime_object_write_to_stream(object, formatOptions(), file.get()) >= 0;
  }
  return g_mime_stream_flush(file.get()) == 0 && ok;
}

std::string textOf(GMimeObject *object) {
  if (!object || !GMIME_IS_TEXT_PART(object))
    return std::string();
  std::string text = takeString(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
  // The text as the user wrote it: line ends of the file, never CR LF.
  std::string out;
  for (std::size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

// A message of 8-bit text that declares no character set and is not UTF-8
// (queued before outgoing text was labelled) written out in UTF-8: the
// `charset` setting's set when it reads the text, else ISO 8859-1.
int writeUndeclared(const std::string &bytes, std::FILE *out) {
  std::string text;
  if (fallbackCharset().empty() || !convertText(bytes, "UTF-8", fallbackCharset().c_str(), text)) {
    text.clear();
    for (char c : bytes)
      appendUtf8(text, static_cast<unsigned char>(c));
  }
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

} // namespace

std::string decodeAddressText(const std::string &raw) { return decodedValue("To", raw.c_str()); }

int decodeForEditing(std::FILE *in, long start, long length, std::FILE *out, const std::string &dir,
                     std::vector<Attachment> &attachments) {
  if (length < 0 || std::fseek(in, start, SEEK_SET) != 0)
    return 0;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (std::fread(&bytes[0], 1, bytes.size(), in) != bytes.size())
    return 0;
  initialise();
  if (!validUtf8(bytes.data(), bytes.size()) && bytes.find("\nMIME-Version:") == std::string::npos &&
      bytes.compare(0, 13, "MIME-Version:") != 0)
    return writeUndeclared(bytes, out);
  mimeptr::Object<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  mimeptr::Object<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  mimeptr::Object<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message || !g_mime_object_get_header(GMIME_OBJECT(message.get()), "MIME-Version"))
    return 0;

  GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  const int count = headers ? g_mime_header_list_get_count(headers) : 0;
  std::string text;
  for (int i = 0; i < count; i++) {
    GMimeHeader *h = g_mime_header_list_get_header_at(headers, i);
    const char *name = g_mime_header_get_name(h);
    if (!name || isMimeField(name))
      continue;
    text += name;
    text += ": ";
    text += decodedValue(name, g_mime_header_get_raw_value(h));
    text += '\n';
  }
  text += '\n';

  GMimeObject *body = g_mime_message_get_mime_part(message.get());
  if (body && GMIME_IS_MULTIPART(body)) {
    GMimeMultipart *multipart = GMIME_MULTIPART(body);
    const int parts = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < parts; i++) {
      GMimeObject *part = g_mime_multipart_get_part(multipart, i);
      if (i == 0 && GMIME_IS_TEXT_PART(part)) {
        text += textOf(part);
        continue;
      }
      Attachment a;
      a.path = dir + "/part-" + std::to_string(i + 1);
      if (GMIME_IS_PART(part) && g_mime_part_get_filename(GMIME_PART(part)))
        a.name = g_mime_part_get_filename(GMIME_PART(part));
      if (a.name.empty())
        a.name = "part-" + std::to_string(i + 1);
      GMimeContentType *type = g_mime_object_get_content_type(part);
      a.type = type ? lowerCase(takeString(g_mime_content_type_get_mime_type(type)))
                    : std::string("application/octet-stream");
      if (!writeContent(part, a.path))
        return -1;
      struct stat st;
      a.size = stat(a.path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
      attachments.push_back(a);
    }
  } else {
    text += textOf(body);
  }
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
    return 0;
  return 1;
}
