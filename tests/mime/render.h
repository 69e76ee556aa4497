// Renditions of message texts given as strings, for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mime/mime.h"

// The message's bytes in a temporary file, positioned at 0.
inline std::FILE *messageFile(const std::string &message) {
  std::FILE *f = std::tmpfile();
  EXPECT_NE(nullptr, f);
  if (f) {
    EXPECT_EQ(message.size(), std::fwrite(message.data(), 1, message.size(), f));
    std::rewind(f);
  }
  return f;
}

inline std::string fileText(std::FILE *f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  return text;
}

// The rendition of message as one string.
inline std::string rendition(const std::string &message,
                             const RenderOptions &options = RenderOptions(),
                             std::vector<MessagePart> *parts = nullptr) {
  std::FILE *in = messageFile(message);
  std::FILE *out = std::tmpfile();
  if (!in || !out)
    return "";
  EXPECT_EQ(1, renderMessage(in, 0, static_cast<long>(message.size()), out, options, parts));
  std::string text = fileText(out);
  std::fclose(in);
  std::fclose(out);
  return text;
}
