// Composing mail and news: composition files, their generated lines, the
// editor step and the menus that send them to the reply packet.
#include "compose/post.h"

#include "classlib/hashstr.h"
#include "compose/reply.h"
#include "compose/runprog.h"
#include "core/misc.h"
#include "core/settings.h"
#include "mail/copyart.h"
#include "mail/fileio.h"
#include "mail/folder.h"
#include "mime/compose.h"
#include "mime/mime.h"
#include "mime/utf8.h"
#include "news/artbox.h"
#include "news/save.h"
#include "newsdb/article.h"
#include "newsdb/group.h"
#include "state/newsuser.h"
#include "ui/askyesno.h"
#include "ui/errorwin.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/msgline.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <stdio_ext.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

char letterPath[PATH_BUFFER_SIZE];
char articlePath[PATH_BUFFER_SIZE];
unsigned char replySent = 0;
unsigned char sendFlag = 0;
const char readErrorMsg[] = "Cannot read file %s";
const char writeErrorMsg[] = "Cannot write file %s";
std::time_t (*postClock)(std::time_t *) = std::time;

namespace {

// The queued version that the re-edit under way replaces: where its length
// field lies in the reply file, and its length.
long reEditedAt = -1;
std::int32_t reEditedLength = 0;

using Text = std::unique_ptr<char[]>;

// The files attached to the composition; a new composition starts without.
std::vector<Attachment> attached;

const char *orEmpty(const char *s) { return s ? s : ""; }

// A text of a received message (a header value, or the subject, author or
// Message-ID of its record) as it may go into a composition: without
// control characters, so that nothing in it ends a header line early.
std::string received(const char *text) {
  std::string s = orEmpty(text);
  blankControls(&s[0], s.size(), false);
  return s;
}

// A header value that says something: present and not only blanks.
bool given(const Text &value) {
  if (!value)
    return false;
  for (const char *p = value.get(); *p; p++)
    if (*p != ' ' && *p != '\t')
      return true;
  return false;
}

// The composition file name in the pelk directory into path; reports the
// failure when the path does not fit.
int setCompositionPath(char *path, const char *name) {
  if (makeFilePath(path, PATH_BUFFER_SIZE, user.pelkDir, name))
    return 1;
  char full[PATH_BUFFER_SIZE + 64];
  std::snprintf(full, sizeof full, "%s/%s", orEmpty(user.pelkDir), name);
  errorWindow.error(writeErrorMsg, full);
  return 0;
}

// Opens the composition file for writing, reporting a failure.
std::FILE *createComposition(const char *path) {
  std::FILE *f = path[0] ? openUserFile(path, "w") : nullptr;
  if (!f)
    errorWindow.error(writeErrorMsg, path);
  return f;
}

// Closes the composition file; a write that did not reach the file is
// reported, and 0 returned.
int closeComposition(std::FILE *f, const char *path) {
  int ok = !std::ferror(f);
  if (std::fclose(f) != 0)
    ok = 0;
  if (!ok)
    errorWindow.error(writeErrorMsg, path);
  return ok;
}

// The composition file name in the pelk directory into path, and the file
// opened there for writing; null (the failure reported) when either fails.
std::FILE *startComposition(char *path, const char *name) {
  attached.clear();
  if (!setCompositionPath(path, name))
    return nullptr;
  return createComposition(path);
}

void putFrom(std::FILE *f) {
  std::fprintf(f, "From: %s@%s (%s)\n", orEmpty(user.userName), orEmpty(user.hostName),
               orEmpty(user.fullName));
}

// The message being answered: the open file positioned at its text.
struct Original {
  std::FILE *file = nullptr;
  long offset = 0;
  long length = 0;

  ~Original() { close(); }
  int open() {
    if (!curArticle)
      return 0;
    file = openArticleFile(*curArticle, length);
    if (!file)
      return 0;
    offset = std::ftell(file);
    return offset >= 0;
  }
  // The value of the header name on one line: unfolded (the line feeds that
  // join its continuation lines taken out), its control characters blanked.
  Text header(const char *name) {
    Text value(getHeader(file, offset, name, length));
    if (!value)
      return value;
    char *out = value.get();
    for (const char *in = value.get(); *in; in++)
      if (*in != '\n')
        *out++ = *in;
    *out = '\0';
    blankControls(value.get(), static_cast<std::size_t>(out - value.get()), false);
    return value;
  }
  // The value of a text header (Subject, Date, Newsgroups) decoded into
  // UTF-8; null when there is none.
  Text text(const char *name) { return decoded(header(name), decodeHeaderText); }
  // The value of an address header decoded into UTF-8, its names quoted
  // where they need it.
  Text addresses(const char *name) { return decoded(header(name), decodeAddressText); }
  // Writes the body as its reader sees it, decoded into UTF-8, each line
  // after prefix; without the signature when dropSignature.
  void writeBody(std::FILE *out, const char *prefix, int dropSignature) {
    writeDecodedBody(file, offset, length, out, prefix, dropSignature, ArticleBox::htmlDump);
  }
  void close() {
    if (file)
      std::fclose(file);
    file = nullptr;
  }

private:
  static Text decoded(Text raw, std::string (*decode)(const std::string &)) {
    if (!raw)
      return raw;
    return Text(copyText(decode(raw.get()).c_str()));
  }
};

// A header text of the answered message's record (its subject or author)
// as it goes into a composition: decoded into UTF-8, without control
// characters and the blanks around it.
std::string recordText(const char *text) {
  std::string s = decodeHeaderText(received(text));
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos)
    return std::string();
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The identifier characters of encode.
const char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-$";

const char *const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A bounded read of whole lines of one message text.
class HeaderReader {
public:
  HeaderReader(std::FILE *file, long length) : in(file), left(length) {}
  // One physical line with its line feed; 0 at the end of the text.
  int next(std::string &line) {
    line.clear();
    while (left != 0) {
      int c = std::getc(in);
      if (c == EOF)
        break;
      if (left > 0)
        left--;
      line += static_cast<char>(c);
      if (c == '\n')
        break;
    }
    return !line.empty();
  }

private:
  std::FILE *in;
  long left; // negative: up to the end of the file
};

} // namespace

std::string dateLine(std::time_t t) {
  struct tm local;
  if (!localtime_r(&t, &local))
    std::memset(&local, 0, sizeof local);
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0)
    offset = -offset;
  char buf[80];
  std::snprintf(buf, sizeof buf, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld\n",
                DAYS[local.tm_wday % 7], local.tm_mday, MONTHS[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset / 3600, offset % 3600 / 60);
  return buf;
}

void encode(std::FILE *f, const unsigned char *p) {
  unsigned long n = p[0] + 256UL * p[1] + 65536UL * p[2];
  char out[4];
  for (char &c : out) {
    c = DIGITS[n & 63];
    n >>= 6;
  }
  std::fwrite(out, 1, sizeof out, f);
}

void putMessageID(std::FILE *f) {
  std::time_t now = postClock(nullptr);
  std::fputs(dateLine(now).c_str(), f);
  if (user.organization)
    std::fprintf(f, "Organization: %s\n", user.organization);
  if (user.replyTo)
    std::fprintf(f, "Reply-To: %s\n", user.replyTo);

  std::uint32_t t = static_cast<std::uint32_t>(now);
  std::uint32_t h = hashString(orEmpty(user.userName));
  unsigned r = static_cast<unsigned>(std::rand());
  unsigned char bytes[9] = {
      static_cast<unsigned char>(t),       static_cast<unsigned char>(t >> 8),
      static_cast<unsigned char>(t >> 16), static_cast<unsigned char>(t >> 24),
      static_cast<unsigned char>(h),       static_cast<unsigned char>(h >> 8),
      static_cast<unsigned char>(h >> 16), static_cast<unsigned char>(r),
      static_cast<unsigned char>(r >> 8)};
  std::fputs("Message-ID: <", f);
  for (int i = 0; i < 9; i += 3)
    encode(f, bytes + i);
  std::fprintf(f, "058pk@%s>\n", orEmpty(user.hostName));
}

void putReferences(std::FILE *f, const char *references) {
  const bool hasId = curArticle && curArticle->messageId;
  if (!references && !hasId)
    return; // nothing to refer to
  const std::string id = received(hasId ? curArticle->messageId : nullptr);
  std::fputs("References:", f);
  if (references) {
    std::string refs = received(references);
    if (refs.size() + id.size() >= 241)
      refs = refs.substr(0, refs.find(' '));
    std::fputc(' ', f);
    std::fputs(refs.c_str(), f);
  }
  if (hasId)
    std::fprintf(f, " <%s>", id.c_str());
  std::fputc('\n', f);
}

char *getHeader(std::FILE *in, long offset, const char *name, long length) {
  if (!in || !name || std::fseek(in, offset, SEEK_SET) != 0)
    return nullptr;
  const std::size_t nameLength = std::strlen(name);
  HeaderReader reader(in, length);
  std::string line;
  while (reader.next(line)) {
    if (line == "\n")
      return nullptr;
    if (!isHeader(line.c_str(), name, nameLength))
      continue;
    if (line.back() == '\n')
      line.pop_back();
    std::string value = line.size() > nameLength + 2 ? line.substr(nameLength + 2) : "";
    while (reader.next(line) && (line[0] == ' ' || line[0] == '\t')) {
      if (line.back() == '\n')
        line.pop_back();
      value += '\n';
      value += line;
    }
    return copyText(value.c_str());
  }
  return nullptr;
}

void copyBody(std::FILE *in, long length, std::FILE *out, const char *prefix) {
  MessageText text(in, length);
  char piece[4096];
  bool inHeader = true;
  while (std::size_t n = text.read(piece, sizeof piece)) {
    if (inHeader) {
      if (text.emptyLine(piece, n))
        inHeader = false;
      continue;
    }
    // A line longer than a piece gets the prefix once, at its start.
    if (prefix && text.startedLine())
      std::fputs(prefix, out);
    std::fwrite(piece, 1, n, out);
  }
}

const char *addAddresses(std::string &dst, const char *text) {
  const char *p = text;
  if (const char *lt = std::strchr(text, '<')) {
    p = lt + 1;
    dst += ' ';
    while (*p && *p != '>')
      dst += *p++;
    return p;
  }
  while (*p) {
    if (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n') {
      p++;
      if (!*p)
        dst += ' '; // a trailing separator
      continue;
    }
    if (*p == '(') {
      while (*p && *p != ')')
        p++;
      if (*p)
        p++;
      continue;
    }
    dst += ' ';
    while (*p && *p != ' ' && *p != ',' && *p != '\t' && *p != '\n' && *p != '(')
      dst += *p++;
  }
  return p;
}

void addSignature(std::FILE *f) {
  if (!user.signature)
    return;
  std::FILE *in = std::fopen(user.signature, "r");
  if (!in)
    return;
  char line[4096];
  while (std::fgets(line, sizeof line, in))
    std::fputs(line, f);
  std::fclose(in);
}

namespace {

// A window without frame over the whole screen, shown while an outside
// program has the terminal.
struct FullScreen {
  NormalWindow window{rootWindow, 0, 0, rootWindow.width(), rootWindow.height(), nullptr};
  FullScreen() { window.show(); }
  ~FullScreen() { window.hide(); }
};

void checkSpelling(const char *path) {
  if (!user.spell)
    return;
  FullScreen screen;
  runProgram(user.spell, path, user.homeDir, RUN_IN_DIR);
}

} // namespace

void editMessage(const char *path) {
  FullScreen screen;
  std::string command = std::string(orEmpty(user.editor)) + " %f";
  runProgram(command.c_str(), path, user.homeDir, RUN_ON_SCREEN);
}

std::string envelopeLine(std::time_t t) {
  struct tm local;
  if (!localtime_r(&t, &local))
    std::memset(&local, 0, sizeof local);
  char when[40];
  std::snprintf(when, sizeof when, "%s %s %2d %02d:%02d:%02d %04d\n", DAYS[local.tm_wday % 7],
                MONTHS[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return std::string("From ") + orEmpty(user.userName) + "@" + orEmpty(user.hostName) + " " +
         when;
}

int keepComposition(const char *path) {
  std::FILE *in = std::fopen(path, "rb");
  if (!in)
    return 0; // nothing left to keep
  std::string text = envelopeLine(postClock(nullptr));
  const std::size_t envelope = text.size();
  HeaderReader reader(in, -1);
  std::string line;
  while (reader.next(line)) {
    // A line that a mailbox reader would take for the start of a message.
    if (line.compare(0, 5, "From ") == 0)
      text += '>';
    text += line;
  }
  const bool readFailed = std::ferror(in);
  std::fclose(in);
  if (readFailed) {
    errorWindow.error(readErrorMsg, path);
    return 0;
  }
  if (text.size() == envelope)
    return 0; // an empty composition
  if (text.back() != '\n')
    text += '\n';
  text += '\n'; // the empty line that ends a mailbox message

  char dead[PATH_BUFFER_SIZE];
  if (!makeFilePath(dead, user.pelkDir, "dead.letter")) {
    std::string full = std::string(orEmpty(user.pelkDir)) + "/dead.letter";
    errorWindow.error(writeErrorMsg, full.c_str());
    return 0;
  }
  int fd = open(dead, O_WRONLY | O_APPEND | O_CREAT, 0600);
  std::FILE *out = fd >= 0 ? fdopen(fd, "ab") : nullptr;
  if (!out) {
    if (fd >= 0)
      close(fd);
    errorWindow.error(writeErrorMsg, dead);
    return 0;
  }
  struct stat st;
  const off_t oldSize = fstat(fd, &st) == 0 ? st.st_size : -1;
  int ok = oldSize >= 0 && fileio::write(out, text.data(), text.size()) && fileio::sync(out);
  if (!ok) {
    // What is still buffered must not reach the file after the cut.
    __fpurge(out);
    if (oldSize >= 0 && ftruncate(fd, oldSize) != 0) {
      // The error below still tells the user; the letter stays in path.
    }
  }
  if (std::fclose(out) != 0)
    ok = 0;
  if (!ok) {
    errorWindow.error(writeErrorMsg, dead);
    return 0;
  }
  std::string notice = std::string("Message kept in ") + dead;
  showNotice(notice.c_str());
  return 1;
}

// ---- Menus

namespace {

// The Send of the composition menu that runs queued its composition.
bool compositionQueued = false;
// The menu is to be shown again with the attached files as they are now.
bool menuChanged = false;
// The items of every composition menu before the attached files.
const int MENU_COMMANDS = 5;
// The most lines the attached files take in a menu.
const std::size_t MAX_LISTED = 12;

// Whether the header of the composition at path names anyone to send it to:
// a To, Cc or Bcc line, or a continuation of one, with more than blanks and
// commas. Address lines left empty are dropped when the mail is queued, so
// a mail without one would be queued with no recipient at all. A file that
// cannot be read passes: queuing it reports that.
bool namesRecipient(const char *path) {
  std::FILE *in = std::fopen(path, "r");
  if (!in)
    return true;
  HeaderReader reader(in, -1);
  std::string line;
  bool inAddress = false;
  bool found = false;
  while (!found && reader.next(line) && line != "\n") {
    std::size_t value = 0;
    if (line[0] != ' ' && line[0] != '\t') {
      inAddress = isAddressHeader(line.c_str());
      value = line.find(':') + 1;
    }
    found = inAddress && line.find_first_not_of(" \t,\n", value) != std::string::npos;
  }
  std::fclose(in);
  return found;
}

// Queues the composition at path in the reply file kind. When that fails the
// user is told, naming the composition when it can no longer be read and
// the reply file otherwise: a Send that queued nothing must not pass for
// one that worked. Mail that names no recipient is not queued.
// replacing, when 0 or more, is where the queued version that the
// composition replaces lies in the reply file, with replacingLength bytes.
int queueComposition(const char *kind, const char *path, long replacing = -1,
                     std::int32_t replacingLength = 0) {
  if (std::strcmp(kind, "mail") == 0 && !namesRecipient(path)) {
    errorWindow.error("Cannot send mail without a recipient");
    return 0;
  }
  // A text that is not UTF-8 would go out under a label that lies.
  std::string text;
  if (readWholeFile(path, text)) {
    if (long bad = firstInvalidUtf8Line(text)) {
      errorWindow.error("Not sent: line %ld is not UTF-8 text", bad);
      return 0;
    }
  }
  for (const Attachment &a : attached)
    if (access(a.path.c_str(), R_OK) != 0) {
      errorWindow.error(readErrorMsg, a.path.c_str());
      return 0;
    }
  if (replacing >= 0 ? replaceReply(kind, path, attached, replacing, replacingLength)
                     : appendReply(kind, path, attached)) {
    compositionQueued = true;
    showNotice("Queued for sending");
    return 1;
  }
  if (access(path, R_OK) != 0) {
    errorWindow.error(readErrorMsg, path);
    return 0;
  }
  std::string reply = std::string(orEmpty(user.replyDir)) + "/" + kind;
  errorWindow.error(writeErrorMsg, reply.c_str());
  return 0;
}

} // namespace

// A Send that failed leaves the menu open, so that the composition can
// still be edited, sent again or abandoned.
void replyCheckSpelling(Menu &) { checkSpelling(letterPath); }
void replyEdit(Menu &) { editMessage(letterPath); }
void replySend(Menu &menu) {
  replySent = static_cast<unsigned char>(queueComposition("mail", letterPath));
  if (replySent)
    Menu::exit(menu);
}
void postCheckSpelling(Menu &) { checkSpelling(articlePath); }
void postEdit(Menu &) { editMessage(articlePath); }
void postSend(Menu &menu) {
  if (queueComposition("news", articlePath))
    Menu::exit(menu);
}
void editReplySend(Menu &menu) {
  const char *kind = curFolder ? curFolder->fileName : "mail";
  sendFlag = static_cast<unsigned char>(
      queueComposition(kind, letterPath, reEditedAt, reEditedLength));
  if (sendFlag)
    Menu::exit(menu);
}

namespace {

void attachFile(Menu &menu) {
  char name[256] = "";
  {
    CenterForm form(72, 3);
    form.setTitle(" Attach ");
    form.show();
    form.gotoxy(2, 2);
    form << "File: ";
    form.getToRightEdge(name, sizeof name - 1);
    if (!form.ask(0) || !name[0])
      return;
  }
  // "~/" is the home directory; another name is taken as the shell that
  // started the program would take it.
  std::string path = name;
  const char *home = std::getenv("HOME");
  if (path.compare(0, 2, "~/") == 0 && home && home[0])
    path = std::string(home) + path.substr(1);
  else if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
      path = std::string(cwd) + "/" + path;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0) {
    errorWindow.error(readErrorMsg, path.c_str());
    return;
  }
  Attachment a;
  a.path = path;
  a.name = path.substr(path.rfind('/') + 1);
  a.type = mimeTypeOfName(a.name);
  a.size = static_cast<long>(st.st_size);
  attached.push_back(a);
  menuChanged = true;
  Menu::exit(menu);
}

void detachFile(Menu &menu) {
  const int i = menu.selected - MENU_COMMANDS;
  if (i < 0 || i >= static_cast<int>(attached.size()))
    return;
  std::string question = "Remove " + attached[i].name + "?";
  if (!askYesNo(question.c_str()))
    return;
  attached.erase(attached.begin() + i);
  menuChanged = true;
  Menu::exit(menu);
}

MenuItem replyMenuItems[] = {
    {"~Abort", Menu::exit, 0, nullptr},       {"~Check spelling", replyCheckSpelling, 0, nullptr},
    {"~Edit", replyEdit, 0, nullptr},         {"A~ttach", attachFile, 0, nullptr},
    {"~Send", replySend, 0, nullptr},
};
MenuItem postMenuItems[] = {
    {"~Abort", Menu::exit, 0, nullptr},       {"~Check spelling", postCheckSpelling, 0, nullptr},
    {"~Edit", postEdit, 0, nullptr},          {"A~ttach", attachFile, 0, nullptr},
    {"~Send", postSend, 0, nullptr},
};
MenuItem editReplyMenuItems[] = {
    {"~Abort", Menu::exit, 0, nullptr},       {"~Check spelling", replyCheckSpelling, 0, nullptr},
    {"~Edit", replyEdit, 0, nullptr},         {"A~ttach", attachFile, 0, nullptr},
    {"~Send", editReplySend, 0, nullptr},
};

// The menu line of an attached file: "+ photo.png (image/png, 34 KB)", its
// name cut to 40 characters and without a "~" (which would make a hot key).
std::string attachedLine(const Attachment &a) {
  std::string name = a.name.substr(0, utf8PrefixLength(a.name.data(), a.name.size(), 40));
  for (char &c : name)
    if (c == '~' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return "+ " + name + " (" + a.type + ", " + sizeText(a.size) + ")";
}

// Runs a composition menu over the composition at path, the attached files
// listed below its commands (Enter on one offers to remove it); an attach
// or a removal shows it again. When the menu ends without a Send that
// queued it (Abort, or Esc), the composition is kept in dead.letter: the
// next composition overwrites its file.
void runMenu(MenuItem *commands, const char *path) {
  compositionQueued = false;
  do {
    menuChanged = false;
    // The menu must fit the screen: past a dozen files the rest are
    // counted on one line.
    const std::size_t shown = attached.size() > MAX_LISTED ? MAX_LISTED - 1 : attached.size();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < shown; i++)
      lines.push_back(attachedLine(attached[i]));
    if (shown < attached.size())
      lines.push_back("+ " + std::to_string(attached.size() - shown) + " more files");
    std::vector<MenuItem> items(commands, commands + MENU_COMMANDS);
    for (std::size_t i = 0; i < lines.size(); i++)
      items.push_back({lines[i].c_str(), i < shown ? detachFile : nullptr, 0, nullptr});
    PopUpMenu menu(rootWindow, 1, 1, static_cast<int>(items.size()), items.data());
    menu.ask();
  } while (menuChanged && !compositionQueued);
  if (!compositionQueued)
    keepComposition(path);
}

} // namespace

int askReplyMenu() {
  replySent = 0;
  runMenu(replyMenuItems, letterPath);
  return replySent;
}

int askPostMenu() {
  runMenu(postMenuItems, articlePath);
  return 1;
}

// ---- Entry points

namespace {

// Closes the composition and, when all of it reached the file, lets the
// user edit it; 0 when the close reported a failure (the editor is then
// not run).
int closeAndEdit(std::FILE *f, const char *path) {
  if (!closeComposition(f, path))
    return 0;
  editMessage(path);
  return 1;
}

} // namespace

int mailOriginal() {
  char to[62] = "", subject[62] = "";
  CenterForm form(72, 4);
  form.setTitle(" Mail ");
  form.show();
  form.gotoxy(7, 2);
  form << "To: ";
  form.get(to, 61, 61);
  form.gotoxy(2, 3);
  form << "Subject: ";
  form.get(subject, 61, 61);
  if (!form.ask(0) || !to[0])
    return 0;
  if (!subject[0])
    std::snprintf(subject, sizeof subject, "(none)");

  std::FILE *f = startComposition(letterPath, "letter");
  if (!f)
    return 0;
  std::fprintf(f, "To: %s\n", to);
  std::fprintf(f, "Cc: %s\n", orEmpty(user.cc));
  std::fprintf(f, "Bcc: %s\n", orEmpty(user.bcc));
  putFrom(f);
  std::fprintf(f, "Subject: %s\n", subject);
  putMessageID(f);
  std::fputs("\n\n", f);
  addSignature(f);
  return closeAndEdit(f, letterPath) ? askReplyMenu() : 0;
}

int mailReply(int quoteText) {
  Original original;
  if (!original.open())
    return 0;
  Text cc = original.addresses("Cc");
  Text from = original.header("From");
  Text newsgroups = original.header("Newsgroups");
  Text references = original.header("References");
  Text replyTo = original.header("Reply-To");

  std::FILE *f = startComposition(letterPath, "letter");
  if (!f)
    return 0;
  std::string to = "To:";
  if (replyTo)
    addAddresses(to, replyTo.get());
  else if (from)
    addAddresses(to, from.get());
  if (to.size() == 3)
    to += ' ';
  std::fprintf(f, "%s\n", to.c_str());
  std::fputs("Cc: ", f);
  if (user.cc)
    std::fputs(user.cc, f);
  if (user.cc && cc)
    std::fputs(", ", f);
  if (cc)
    std::fputs(cc.get(), f);
  std::fputc('\n', f);
  std::fprintf(f, "Bcc: %s\n", orEmpty(user.bcc));
  putFrom(f);
  std::fprintf(f, "Subject: Re: %s\n", recordText(curArticle->subject.text()).c_str());
  if (newsgroups)
    std::fprintf(f, "Newsgroups: %s\n", newsgroups.get());
  putMessageID(f);
  if (curGroup)
    putReferences(f, references.get());
  const std::string id = received(curArticle->messageId);
  if (curArticle->messageId)
    std::fprintf(f, "In-Reply-To: <%s>\n", id.c_str());
  std::fputc('\n', f);
  if (quoteText == 1) {
    if (curGroup && curArticle->messageId)
      std::fprintf(f, "In article <%s>, you wrote:\n", id.c_str());
    original.writeBody(f, quote, 1);
  }
  original.close();
  std::fputc('\n', f);
  addSignature(f);
  return closeAndEdit(f, letterPath) ? askReplyMenu() : 0;
}

int mailForward() {
  char to[62] = "";
  CenterForm form(67, 3);
  form.setTitle(" Forward ");
  form.show();
  form.gotoxy(2, 2);
  form << "To: ";
  form.get(to, 61, 61);
  if (!form.ask(0) || !to[0])
    return 0;

  Original original;
  if (!original.open())
    return 0;
  Text newsgroups = original.text("Newsgroups");
  Text date = original.text("Date");
  Text from = original.addresses("From");
  Text toValue = original.addresses("To");
  Text cc = original.addresses("Cc");
  Text subject = original.text("Subject");

  std::FILE *f = startComposition(letterPath, "letter");
  if (!f)
    return 0;
  std::fprintf(f, "To: %s\n", to);
  std::fprintf(f, "Cc: %s\n", orEmpty(user.cc));
  std::fprintf(f, "Bcc: %s\n", orEmpty(user.bcc));
  std::fprintf(f, "Subject: %s (fwd)\n", subject ? subject.get() : "(none)");
  putFrom(f);
  putMessageID(f);
  std::fputs("\nForwarded message:\n", f);
  const char *q = quote;
  struct Line {
    const char *name;
    const Text &value;
  } lines[] = {
      {"Newsgroups", newsgroups}, {"Date", date}, {"From", from}, {"To", toValue}, {"Cc", cc}};
  for (const Line &l : lines)
    if (l.value)
      std::fprintf(f, "%s%s: %s\n", orEmpty(q), l.name, l.value.get());
  std::fprintf(f, "%sSubject: %s\n", orEmpty(q), subject ? subject.get() : "(none)");
  std::fprintf(f, "%s\n", orEmpty(q));
  original.writeBody(f, q, 0);
  original.close();
  return closeAndEdit(f, letterPath) ? askReplyMenu() : 0;
}

int postOriginal(const Group &group) {
  char subject[62] = "";
  CenterForm form(72, 3);
  form.show();
  form.gotoxy(2, 2);
  form << "Subject: ";
  form.get(subject, 61, 61);
  if (!form.ask(0))
    return 0;
  if (!subject[0])
    std::snprintf(subject, sizeof subject, "(none)");

  std::FILE *f = startComposition(articlePath, "article");
  if (!f)
    return 0;
  putFrom(f);
  std::fprintf(f, "Newsgroups: %s\n", group.name);
  std::fprintf(f, "Subject: %s\n", subject);
  std::fputs("Summary: \nKeywords: \nFollowup-To: \nDistribution: \nExpires: \n", f);
  putMessageID(f);
  std::fputs("\n\n", f);
  addSignature(f);
  return closeAndEdit(f, articlePath) ? askPostMenu() : 0;
}

int postFollowup(int quoteText) {
  Original original;
  if (!original.open())
    return 0;
  Text followupTo = original.header("Followup-To");
  if (followupTo && strcasecmp(followupTo.get(), "poster") == 0) {
    original.close();
    return mailReply(quoteText);
  }
  Text newsgroups = original.header("Newsgroups");
  Text references = original.header("References");
  Text distribution = original.header("Distribution");

  std::FILE *f = startComposition(articlePath, "article");
  if (!f)
    return 0;
  putFrom(f);
  const char *groups = given(followupTo) ? followupTo.get() : newsgroups.get();
  std::fprintf(f, "Newsgroups: %s\n", orEmpty(groups));
  std::fprintf(f, "Subject: Re: %s\n", recordText(curArticle->subject.text()).c_str());
  std::fputs("Summary: \nKeywords: \nFollowup-To: \n", f);
  std::fprintf(f, "Distribution: %s\n", distribution ? distribution.get() : "");
  std::fputs("Expires: \n", f);
  putMessageID(f);
  putReferences(f, references.get());
  std::fputc('\n', f);
  if (quoteText == 1) {
    std::fprintf(f, "In article <%s>, %s wrote:\n", received(curArticle->messageId).c_str(),
                 recordText(curArticle->author.text()).c_str());
    original.writeBody(f, quote, 1);
  }
  original.close();
  std::fputc('\n', f);
  addSignature(f);
  return closeAndEdit(f, articlePath) ? askPostMenu() : 0;
}

namespace {

// A character that can go on a user name, so that "jdoe" is not taken for
// the start of "jdoex@host".
bool continuesName(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == '+' || c == '%';
}

// The From value begins with the user's name, in any letter case, and the
// name ends there.
bool ownArticle(const Text &from) {
  const char *name = orEmpty(user.userName);
  const std::size_t n = std::strlen(name);
  return from && n > 0 && strncasecmp(from.get(), name, n) == 0 && !continuesName(from.get()[n]);
}

} // namespace

void cancelArticle() {
  Original original;
  if (!original.open())
    return;
  Text distribution = original.header("Distribution");
  Text from = original.header("From");
  Text newsgroups = original.header("Newsgroups");
  original.close();
  if (!ownArticle(from)) {
    errorWindow.error("You cannot cancel someone else's article.");
    return;
  }
  // Without its Message-ID an article cannot be named in a cancel.
  const std::string id = received(curArticle->messageId);
  if (id.empty()) {
    errorWindow.error("This article has no Message-ID: it cannot be cancelled.");
    return;
  }

  std::FILE *f = startComposition(articlePath, "article");
  if (!f)
    return;
  putFrom(f);
  std::fprintf(f, "Newsgroups: %s\n", newsgroups ? newsgroups.get() : "");
  std::fputs("Subject: cancel\n", f);
  std::fprintf(f, "Control: cancel <%s>\n", id.c_str());
  if (distribution)
    std::fprintf(f, "Distribution: %s\n", distribution.get());
  putMessageID(f);
  std::fprintf(f, "\n<%s> cancelled from pelk\n", id.c_str());
  if (!closeComposition(f, articlePath))
    return;
  if (askYesNo("Cancel article?"))
    queueComposition("news", articlePath);
}

void supersedeArticle() {
  Original original;
  if (!original.open())
    return;
  Text distribution = original.header("Distribution");
  Text from = original.header("From");
  Text newsgroups = original.header("Newsgroups");
  Text references = original.header("References");
  original.close();
  if (!ownArticle(from)) {
    errorWindow.error("You cannot supersede someone else's article.");
    return;
  }

  std::FILE *f = startComposition(articlePath, "article");
  if (!f)
    return;
  putFrom(f);
  std::fprintf(f, "Newsgroups: %s\n", newsgroups ? newsgroups.get() : "");
  std::fprintf(f, "Subject: %s\n", recordText(curArticle->subject.text()).c_str());
  std::fputs("Summary: \nKeywords: \nExpires: \nFollowup-To: \n", f);
  std::fprintf(f, "Distribution: %s\n", distribution ? distribution.get() : "");
  putMessageID(f);
  if (references)
    std::fprintf(f, "References: %s\n", references.get());
  if (curArticle->messageId)
    std::fprintf(f, "Supersedes: <%s>\n", received(curArticle->messageId).c_str());
  std::fputs("\n\n", f);
  addSignature(f);
  if (closeAndEdit(f, articlePath))
    askPostMenu();
}

int editReply() {
  Original original;
  if (!original.open())
    return 0;
  reEditedAt = curArticle->offset;
  reEditedLength = static_cast<std::int32_t>(original.length);
  std::FILE *f = startComposition(letterPath, "letter");
  if (!f)
    return 0;
  // A MIME message is decoded for the editor, its attached files kept in
  // a directory of their own until it is queued again.
  char dir[PATH_BUFFER_SIZE];
  int copied = 0;
  if (makeFilePath(dir, user.pelkDir, "attached")) {
    removeTree(dir);
    copied = mkdir(dir, 0700) == 0
                 ? decodeForEditing(original.file, original.offset, original.length, f, dir, attached)
                 : -1;
  }
  original.close();
  if (copied < 0) {
    std::fclose(f);
    errorWindow.error(writeErrorMsg, dir);
    return 0;
  }
  if (copied == 0)
    copied = saveToFile(f, *curArticle, 1);
  if (!closeComposition(f, letterPath) || !copied)
    return 0;
  editMessage(letterPath);
  sendFlag = 0;
  runMenu(editReplyMenuItems, letterPath);
  return sendFlag;
}
