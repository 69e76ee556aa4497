// Synthetic news groups that look like real ones to the index reader and the
// threader: Message-IDs in the styles of common news and mail software (many
// sharing long prefixes), reply chains whose References carry 1 to 20 ids,
// subjects with Re: prefixes and punctuation variants, about 5% cross-posts,
// and replies to articles that never reached the group.
#pragma once

#include "support/newsdb_writer.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace newsgen {

class GroupGenerator {
public:
  explicit GroupGenerator(std::uint32_t seed = 1994) : random(seed) {}

  // n articles in index order, numbered from 1.
  std::vector<newsdb::Post> group(int n) {
    std::vector<newsdb::Post> posts;
    posts.reserve(static_cast<std::size_t>(n));
    std::vector<Node> nodes;
    nodes.reserve(static_cast<std::size_t>(n));
    std::vector<std::vector<int>> threads; // article indexes of each thread
    for (int i = 0; i < n; i++) {
      newsdb::Post p;
      p.number = static_cast<std::uint32_t>(i + 1);
      p.author = author();
      p.messageId = messageId(i);
      p.crossPosted = chance(5);
      p.expires = 788918400u + static_cast<std::uint32_t>(pick(14)) * 86400u;
      Node node;
      if (threads.empty() || chance(15)) {
        node.topic = static_cast<int>(topics.size());
        topics.push_back(topicText());
        // Some threads start with a reply to an article the site never got.
        if (chance(15)) {
          node.chain.push_back(messageId(-1 - i));
          if (chance(50))
            node.chain.push_back(messageId(-100000000 - i));
        }
        p.subject = node.chain.empty() ? topics[node.topic] : reply(topics[node.topic]);
        threads.push_back({i});
      } else {
        std::vector<int> &thread = threads[static_cast<std::size_t>(pickThread(threads.size()))];
        // Flame wars answer the latest article, others any one of the thread.
        int parent = chance(50)
                         ? thread.back()
                         : thread[static_cast<std::size_t>(pick(static_cast<int>(thread.size())))];
        const Node &up = nodes[static_cast<std::size_t>(parent)];
        node.topic = chance(4) ? newTopicFrom(up.topic) : up.topic;
        node.chain = up.chain;
        node.chain.push_back(posts[static_cast<std::size_t>(parent)].messageId);
        // Like real software, keep the first id and the most recent ones.
        if (node.chain.size() > 20)
          node.chain.erase(node.chain.begin() + 1, node.chain.end() - 19);
        p.subject = reply(topics[node.topic]);
        thread.push_back(i);
      }
      p.references = join(node.chain);
      nodes.push_back(node);
      posts.push_back(p);
    }
    return posts;
  }

private:
  struct Node {
    int topic = 0;
    std::vector<std::string> chain; // References of this article, oldest first
  };

  bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }
  int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

  // Replies mostly go to threads started recently, sometimes to old ones.
  int pickThread(std::size_t count) {
    int c = static_cast<int>(count);
    if (chance(85))
      return c - 1 - pick(c < 100 ? c : 100);
    return pick(c);
  }

  std::string messageId(int i) {
    char buf[160];
    unsigned u = static_cast<unsigned>(i) * 2654435761u;
    switch (u % 6) {
    case 0: // C News / INN date style
      std::snprintf(buf, sizeof buf, "1994Dec%u.%06u.%u@news.example.com", 1 + u % 28, u % 240000,
                    u % 99991);
      break;
    case 1: // INN's $ style
      std::snprintf(buf, sizeof buf, "3c%06x$%x@news.example.net", u & 0xFFFFFF, u % 4096);
      break;
    case 2: // Pine
      std::snprintf(buf, sizeof buf, "Pine.LNX.4.10.94121%05u0.%u-100000@host%u.example.org",
                    u % 99999, u % 32768, u % 50);
      break;
    case 3: // Gnus
      std::snprintf(buf, sizeof buf, "87%08x.fsf@user%u.example.com", u, u % 400);
      break;
    case 4: // slrn
      std::snprintf(buf, sizeof buf, "slrn%08x.%u.user@shell.example.edu", u, u % 97);
      break;
    default: // a mail gateway
      std::snprintf(buf, sizeof buf, "199412%08u.AA%05u@mailhost.example.org", u % 100000000,
                    u % 100000);
      break;
    }
    return buf;
  }

  std::string author() {
    static const char *const first[] = {"Ann",   "Bob",  "Carla", "Dieter", "Eve",
                                        "Frank", "Gina", "Hal",   "Ines",   "Jon"};
    static const char *const last[] = {"Smith", "Jones", "Meyer", "Rossi", "Dubois",
                                       "Novak", "Berg",  "Lund",  "Costa", "Kim"};
    int n = pick(400);
    return std::string(first[n % 10]) + " " + last[(n / 10) % 10] + " " + std::to_string(n);
  }

  std::string topicText() {
    static const char *const words[] = {"help",    "with",  "compiler", "error",    "printer",
                                        "driver",  "modem", "speed",    "question", "about",
                                        "memory",  "DOS",   "Windows",  "Linux",    "kernel",
                                        "network", "card",  "sale",     "FAQ",      "update"};
    std::string t;
    int count = 2 + pick(5);
    for (int i = 0; i < count; i++) {
      if (i)
        t += ' ';
      t += words[pick(20)];
    }
    if (chance(30))
      t += chance(50) ? "?" : "!";
    t += " " + std::to_string(topics.size() % 5000);
    return t;
  }

  // A change of subject inside a thread ("new subject (was: old)").
  int newTopicFrom(int topic) {
    topics.push_back(topicText() + " (was: " + topics[static_cast<std::size_t>(topic)] + ")");
    return static_cast<int>(topics.size()) - 1;
  }

  std::string reply(const std::string &topic) {
    switch (pick(10)) {
    case 0:
      return "RE: " + topic;
    case 1:
      return "Re: " + topic + "!";
    case 2:
      return "re: " + topic;
    case 3:
      return "Re[2]: " + topic;
    case 4:
      return topic;
    default:
      return "Re: " + topic;
    }
  }

  static std::string join(const std::vector<std::string> &ids) {
    std::string out;
    for (const std::string &id : ids) {
      if (!out.empty())
        out += ' ';
      out += id;
    }
    return out;
  }

  std::mt19937 random;
  std::vector<std::string> topics;
};

} // namespace newsgen
