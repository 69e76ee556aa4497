// Fetching news: the server's new groups into active, then for each
// subscribed group the articles above its high-water mark, pipelined, filed
// by the importer.
#include "sync/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/misc.h"
#include "import/importer.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"
#include "state/subgroup.h"

namespace {

// Overview lines asked for at a time, so memory stays flat in a group's size.
const uint64_t OVER_CHUNK = 10000;

// Redraws one line on stderr: the carriage return goes back to its start and the padded fields
// cover the older text. The newline comes with the last call, so later messages start on a line of
// their own.
void progressBar(const std::string &group, size_t done, size_t total, bool last) {
  const int width = 30;
  // 64 of 256 done gives 64 * 30 / 256 = 7 marks and 23 dots; a total of 0 shows a full bar
  // instead of dividing by it.
  int filled = total ? int(done * width / total) : width;
  std::string bar(size_t(filled), '#');
  bar.resize(width, '.');
  std::fprintf(stderr, "\r%-30.30s %7zu/%-7zu [%s]", group.c_str(), done, total, bar.c_str());
  if (last)
    std::fputc('\n', stderr);
  std::fflush(stderr);
}

} // namespace

// Reads lines of server, group, mark, seen and an optional Message-ID into a map keyed "server
// group", the key fetchNews builds. A line with fewer than four fields is skipped, and a later
// line for the same key replaces the earlier one.
HighWaterMarks parseHighWaterMarks(const std::string &text) {
  HighWaterMarks marks;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    char server[1024], group[1024], id[1024] = "";
    unsigned long long mark, seen;
    int n = std::sscanf(line.c_str(), "%1023s %1023s %llu %llu %1023s", server, group, &mark, &seen, id);
    if (n < 4)
      continue;
    HighWater &h = marks[std::string(server) + " " + group];
    h.mark = mark;
    h.seen = seen;
    // Four fields mean that no Message-ID was stored; run then cannot use the seen article to
    // notice a renumbering.
    h.seenId = n == 5 ? id : "";
  }
  return marks;
}

// Writes what parseHighWaterMarks reads. An empty seenId is left out with its blank, so the line
// has four fields.
std::string formatHighWaterMarks(const HighWaterMarks &marks) {
  std::string out;
  for (const auto &m : marks) {
    out += m.first + " " + std::to_string(m.second.mark) + " " + std::to_string(m.second.seen);
    if (!m.second.seenId.empty())
      out += " " + m.second.seenId;
    out += "\n";
  }
  return out;
}

std::vector<std::string> subscribedGroups(const std::string &newsrc) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < newsrc.size()) {
    size_t eol = newsrc.find('\n', pos);
    std::string_view line(newsrc.data() + pos,
                          (eol == std::string::npos ? newsrc.size() : eol) - pos);
    pos = eol == std::string::npos ? newsrc.size() : eol + 1;
    NewsrcLine parts;
    // The name goes into the server's group request and into the blank-separated marks key, so one
    // that validGroupName refuses is dropped here.
    if (splitNewsrcLine(line, parts) && parts.flag == ':' && validGroupName(std::string(parts.name)))
      out.emplace_back(parts.name);
  }
  return out;
}

namespace {

// Fetches one group per call of run. It holds references and nothing of its own, so the context,
// client, importer and log must outlive it; one object serves the whole loop in fetchNews.
class GroupFetch {
public:
  GroupFetch(const FetchContext &ctx, NntpClient &client, Importer &importer, SyncLog &log)
      : ctx_(ctx), client_(client), importer_(importer), log_(log) {}

  // 1 when the group was fetched (or has nothing new), 0 when it failed
  // with the connection still usable, -1 when the connection is gone.
  int run(const std::string &group, HighWater &hw, bool known, unsigned long &filed);

private:
  const FetchContext &ctx_;
  NntpClient &client_;
  Importer &importer_;
  SyncLog &log_;
};

// Works in four steps: notice a renumbering, choose the first number, scan overviews for articles
// the database lacks, then fetch and file those. hw is changed in place, and filed is added to,
// not set.
int GroupFetch::run(const std::string &group, HighWater &hw, bool known, unsigned long &filed) {
  GroupInfo info;
  int r = client_.group(group, info);
  if (r <= 0) {
    log_.say("group " + group + ": " + client_.error());
    return r;
  }
  bool renumbered = false;
  if (known) {
    // The highest number went back, say from a mark of 500 to 120: the old mark means nothing any
    // more.
    if (info.high < hw.mark) {
      renumbered = true;
    } else if (hw.seen > 0 && hw.seen >= info.low && hw.seen <= info.high) {
      std::string id;
      int s = client_.stat(hw.seen, id);
      if (s < 0) {
        log_.say("group " + group + ": " + client_.error());
        return -1;
      }
      // Another Message-ID under the same number proves a renumbering. An article the server no
      // longer has, or a mark without a stored ID, proves nothing, and the old mark is used.
      renumbered = s == 1 && !hw.seenId.empty() && id != hw.seenId;
    }
    if (renumbered)
      log_.say("group " + group + ": the server renumbered its articles; its articles are " +
               "matched by Message-ID");
  }
  uint64_t from;
  if (!known && info.count == 0 && info.high < info.low) {
    hw = HighWater{info.high, 0, ""};
    return 1;
  }
  // After a renumbering the scan starts at the group's lowest number, and articles already held
  // drop out by Message-ID. For a first fetch with low 1, high 5000 and fetch-max 1000, from is
  // 4001; for a known group with mark 90 and low 95 it is 95.
  if (renumbered)
    from = info.low;
  else if (!known)
    // A first fetch takes the newest fetch-max; older ones are never asked for.
    from = info.high >= ctx_.fetchMax ? std::max<uint64_t>(info.low, info.high - ctx_.fetchMax + 1)
                                      : info.low;
  else
    from = std::max<uint64_t>(hw.mark + 1, info.low);
  // scanned starts at from - 1, which would wrap round to a huge number if from were 0.
  if (from == 0)
    from = 1;
  if (from > info.high) {
    if (!known || renumbered)
      hw = HighWater{info.high, 0, ""};
    return 1;
  }

  // The wanted numbers: those whose Message-ID the database lacks, oldest
  // first, at most fetch-max; scanned is the last number looked at.
  std::vector<uint64_t> wanted;
  uint64_t scanned = from - 1;
  OverviewEntry last;
  // With from 1 and high 25000 the ranges asked for are 1 to 10000, 10001 to 20000 and 20001 to
  // 25000, unless fetch-max ends the scan sooner.
  while (scanned < info.high && wanted.size() < ctx_.fetchMax) {
    uint64_t hi = std::min<uint64_t>(info.high, scanned + OVER_CHUNK);
    bool full = false;
    uint64_t stop = hi;
    r = client_.over(scanned + 1, hi, [&](const OverviewEntry &e) {
      // Once fetch-max is reached the rest of the answer is passed over, so that last and stop
      // stay at the last wanted article. Numbers outside the range asked for are ignored too.
      if (full || e.number <= scanned || e.number > hi)
        return;
      // Without a Message-ID there is nothing to look up, so the article is fetched.
      if (e.messageId.empty() || !importer_.holdsArticle(e.messageId))
        wanted.push_back(e.number);
      last = e;
      if (wanted.size() >= ctx_.fetchMax) {
        full = true;
        stop = e.number;
      }
    });
    if (r < 0) {
      log_.say("group " + group + ": " + client_.error());
      return -1;
    }
    if (r == 0) {
      log_.say("group " + group + ": " + client_.error());
      return 0;
    }
    // stop is hi unless fetch-max was reached inside the chunk: if that happened at 7300, the scan
    // ends there and the numbers above are left for a later run.
    scanned = stop;
  }

  size_t total = wanted.size(), got = 0;
  bool failedFiling = false;
  uint64_t lastFiled = 0;
  std::string source = ctx_.nntp.host + " " + group;
  r = client_.articles(wanted, [&](uint64_t n, const std::string &text) {
    unsigned long before = importer_.summary().articles;
    if (!importer_.fileArticle(source, group, text)) {
      failedFiling = true;
      return false;
    }
    // The importer's own count, before and after, decides how far filed grows, not the number of
    // answers.
    filed += importer_.summary().articles - before;
    lastFiled = n;
    if (ctx_.progress && ++got % 64 == 0)
      progressBar(group, got, total, false);
    return true;
  });
  if (ctx_.progress && total > 0)
    progressBar(group, got, total, true);
  // The mark moves up to what was answered: the whole scan, or after a
  // failure the last article filed, so that the next run asks again for
  // the rest.
  bool complete = r == 1 && !failedFiling;
  // With from 101, a failure after filing 105 leaves the mark at 105, and one before anything was
  // filed leaves it at 100. A complete run also passes the numbers that were already held or had
  // no article.
  hw.mark = complete ? scanned : (lastFiled ? lastFiled : from - 1);
  // After a failure the last overview can lie above the mark and is then not recorded. The older
  // seen article stays valid unless the group was renumbered, when it belongs to the old numbering
  // and is cleared.
  if (last.number > 0 && last.number <= hw.mark) {
    hw.seen = last.number;
    hw.seenId = last.messageId;
  } else if (renumbered) {
    hw.seen = 0;
    hw.seenId.clear();
  }
  size_t done = client_.done();
  if (r < 0) {
    log_.say("group " + group + ": " + client_.error() + "; " + withCommas(done) + " of " +
             withCommas(total) + " articles fetched");
    return -1;
  }
  if (failedFiling) {
    log_.say("group " + group + ": filing stopped");
    return 0;
  }
  return 1;
}

} // namespace

// Adds the server's new groups, then runs GroupFetch for the subscribed ones. Marks change in
// memory only; the caller saves them once the importer has finished. It returns 0 just when the
// first connection fails; later failures set log.failed.
int fetchNews(const FetchContext &ctx, Importer &importer, HighWaterMarks &marks, SyncLog &log,
              FetchCounts &counts) {
  NntpClient client;
  if (!client.connect(ctx.nntp)) {
    log.say(serverError(ctx.nntp.host, client.error()));
    log.failed = true;
    return 0;
  }
  unsigned long added = 0;
  int r = client.listActive(ctx.fetchGroups, [&](const ActiveEntry &e) {
    if (!validGroupName(e.name) || news.activeGroups.findByName(e.name.c_str()))
      return;
    if (importer.addGroup(e.name))
      ++added;
  });
  // A failed group list does not end the run: the subscribed groups are still tried, with a new
  // connection if this one is gone.
  if (r <= 0) {
    log.say(serverError(ctx.nntp.host, "the group list: " + client.error()));
    log.failed = true;
  }
  if (added)
    log.info("new groups: " + withCommas(added));

  std::string newsrc;
  std::string newsrcPath = ctx.pelkDir + "/newsrc";
  // errno is tested straight after the read, before another call can change it. O_EXCL leaves a
  // newsrc alone that was made in the meantime.
  if (!readWholeFile(newsrcPath, newsrc) && errno == ENOENT && added) {
    // Pelk without a newsrc subscribes to every active group, now all of
    // the server's: an empty one lets the user pick them instead.
    int fd = ::open(newsrcPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, USER_FILE_MODE);
    if (fd >= 0)
      ::close(fd);
  }
  std::vector<std::string> groups = subscribedGroups(newsrc);
  GroupFetch fetch(ctx, client, importer, log);
  for (const std::string &g : groups) {
    if (!client.connected() && !client.connect(ctx.nntp)) {
      log.say(serverError(ctx.nntp.host, client.error()) + "; the other groups are not fetched");
      log.failed = true;
      break;
    }
    std::string key = ctx.serverKey + " " + g;
    auto it = marks.find(key);
    bool known = it != marks.end();
    // run works on a copy, which is stored under the key afterwards; a group without an entry gets
    // one this way.
    HighWater hw = known ? it->second : HighWater();
    unsigned long filed = 0;
    r = fetch.run(g, hw, known, filed);
    if (r <= 0)
      log.failed = true;
    // Ends the lost connection, so that the next group starts with a new connect.
    if (r < 0)
      client.quit();
    marks[key] = hw;
    // A group counts in the summary only when articles of it were filed.
    if (filed > 0) {
      counts.articles += filed;
      ++counts.groups;
    }
    log.info("group " + g + ": " + withCommas(filed) + " articles");
  }
  client.quit();
  return 1;
}
