// The user's identity, directories and composition settings.
#pragma once

// Every text field is a new[] copy owned by the object (null when not set),
// except homeDir, which points into the process environment and is never
// freed. Configuration fills the identity and composition fields; load()
// fills the directories.
class User {
public:
  User();
  virtual ~User();
  User(const User &) = delete;
  User &operator=(const User &) = delete;

  // Takes homeDir from HOME and derives the pelk, mail, news and replies
  // directories, creating the first three when absent (permission bits
  // 0777; a directory that cannot be created is not reported here, later
  // opens in it fail). A missing HOME ("Must set environment variable
  // HOME") or a derived path that does not fit a path buffer ("Path too
  // long: ..."), a directory's or that of any file the program names in
  // them (checkHomePaths), is written on the error output and 0 is
  // returned; 1 otherwise. The fields already set stay set on failure.
  int load();

  char *userName;
  char *fullName;
  char *hostName;
  char *organization;
  char *replyTo;
  char *cc;
  char *bcc;
  const char *homeDir;
  char *mailDir;
  char *newsDir;
  char *pelkDir;
  char *replyDir;
  char *signature;
  char *editor;
  char *spell;
  char *replyFile;
  char *sentMail;
  char *sentNews;
};
