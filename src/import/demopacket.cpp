// pelk-demo-packet: builds the demo's SOUP packet directory from the
// message sources in data/demo, and the demo inbox's older messages.
//
//   pelk-demo-packet SOURCE_DIR OUT_DIR
//       SOURCE_DIR/AREAS.in lists the areas, one per line:
//       prefix TAB area TAB encoding TAB source file; writes OUT_DIR/AREAS
//       and one PREFIX.MSG per area in the layout its encoding names.
//   pelk-demo-packet --folder SOURCE_FILE OUT_FILE
//       writes the messages of SOURCE_FILE as a mail folder.
//
// A source file holds messages separated by lines of "%%" alone.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import/dbfiles.h"
#include "import/soupwrite.h"

namespace {

bool readFile(const std::string &path, std::string &data) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::perror(path.c_str());
    return false;
  }
  char buf[65536];
  size_t n;
  data.clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    data.append(buf, n);
  std::fclose(f);
  return true;
}

std::vector<std::string> splitSource(const std::string &text) {
  std::vector<std::string> messages;
  std::string current;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    size_t next = eol == std::string::npos ? text.size() : eol + 1;
    std::string line = text.substr(pos, next - pos);
    pos = next;
    if (line == "%%\n" || line == "%%") {
      if (!current.empty())
        messages.push_back(current);
      current.clear();
    } else {
      current += line;
    }
  }
  if (!current.empty())
    messages.push_back(current);
  return messages;
}

std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      return out;
    start = tab + 1;
  }
}

bool save(const std::string &path, const std::string &data) {
  std::string error;
  if (writeFileAtomically(path, data, error))
    return true;
  std::fprintf(stderr, "pelk-demo-packet: %s\n", error.c_str());
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "--folder") {
    std::string text;
    if (!readFile(argv[2], text))
      return 1;
    return save(argv[3], encodeFolder(splitSource(text))) ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "Usage: pelk-demo-packet SOURCE_DIR OUT_DIR\n"
                         "       pelk-demo-packet --folder SOURCE_FILE OUT_FILE\n");
    return 1;
  }
  std::string src = argv[1], out = argv[2];
  std::string list;
  if (!readFile(src + "/AREAS.in", list))
    return 1;
  ::mkdir(out.c_str(), 0777);
  std::string areas;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t eol = list.find('\n', pos);
    if (eol == std::string::npos)
      eol = list.size();
    std::string line = list.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> f = fields(line);
    if (f.size() < 4 || f[2].empty()) {
      std::fprintf(stderr, "pelk-demo-packet: %s/AREAS.in: bad line: %s\n", src.c_str(),
                   line.c_str());
      return 1;
    }
    std::string text;
    if (!readFile(src + "/" + f[3], text))
      return 1;
    if (!save(out + "/" + f[0] + ".MSG", encodeMessages(f[2][0], splitSource(text))))
      return 1;
    areas += f[0] + "\t" + f[1] + "\t" + f[2] + "\n";
  }
  return save(out + "/AREAS", areas) ? 0 : 1;
}
