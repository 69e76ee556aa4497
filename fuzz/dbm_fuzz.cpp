// A ".dir"/".pag" pair of arbitrary bytes, then stores, fetches, removes,
// walks and reopenings. Open either refuses the pair and leaves both files
// alone, or gives a store that no later operation can take outside its
// blocks; what it writes at close must open again. When the opened store
// passes verify(), it must go on passing it after every operation and keep
// every key this run stored or removed exactly as a plain map would.
#include "fuzz_support.h"

#include "state/dbmiter.h"
#include "state/dbmpp.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

Datum datum(const std::string &s) {
  return Datum(s.data(), static_cast<unsigned char>(s.size() > 255 ? 255 : s.size()));
}

std::string text(const Datum &d) { return std::string(d.data, d.size); }

// The pag file: blockCount blocks of zeros with patches laid over them, then
// cut or lengthened as the control byte says.
std::string pagBytes(fuzz::Input &in, std::uint8_t control) {
  std::size_t blocks = in.byte() % 40;
  std::string pag(blocks * Dbm::BLOCK_SIZE, '\0');
  int patches = in.byte() % 16;
  for (int i = 0; i < patches && !pag.empty(); ++i) {
    std::size_t at = (static_cast<std::size_t>(in.byte()) * Dbm::BLOCK_SIZE + in.u16()) % pag.size();
    std::string bytes = in.piece();
    pag.replace(at, std::min(bytes.size(), pag.size() - at), bytes.substr(0, pag.size() - at));
  }
  if (control & 2)
    pag.resize(pag.size() - std::min<std::size_t>(pag.size(), in.byte() + 1u));
  return pag;
}

void checkSound(Dbm &db, bool sound) {
  if (!sound)
    return;
  std::string why;
  if (!db.verify(why))
    fuzz::fail(__FILE__, __LINE__, why.c_str());
}

// Walks every entry; a sound store holds each key once and the model's keys
// with their values.
void walk(Dbm &db, bool sound, const std::map<std::string, std::string> &model) {
  std::set<std::string> keys;
  std::map<std::string, std::string> found;
  DbmIterator it(db);
  int steps = 0;
  for (it.first(); it.more() && steps < 40000; ++it, ++steps) {
    std::string k = text(it.current()[0]);
    std::string v = text(it.current()[1]);
    if (sound)
      FUZZ_CHECK(keys.insert(k).second);
    found[k] = v;
  }
  FUZZ_CHECK(steps < 40000);
  if (!sound)
    return;
  for (const auto &kv : model) {
    auto f = found.find(kv.first);
    FUZZ_CHECK(f != found.end() && f->second == kv.second);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t control = in.byte();
  const std::string dir = in.bytes(in.u16());
  const std::string pag = pagBytes(in, control);

  static const std::string base = fuzz::scratchFile("readart");
  static const std::string dirPath = base + Dbm::dirExt;
  static const std::string pagPath = base + Dbm::pagExt;
  fuzz::writeFile(dirPath, dir);
  fuzz::writeFile(pagPath, pag);

  Dbm db;
  if (!db.open(base.c_str())) {
    FUZZ_CHECK(!db.isOpen());
    FUZZ_CHECK(fuzz::readFile(dirPath) == dir);
    FUZZ_CHECK(fuzz::readFile(pagPath) == pag);
    std::string why;
    FUZZ_CHECK(db.verify(why));
    return 0;
  }
  std::string why;
  const bool sound = db.verify(why) != 0;

  // Keys this run stored, with their values, and keys it removed.
  std::map<std::string, std::string> model;
  std::set<std::string> absent;
  int ops = 0;
  while (!in.empty() && ops++ < 400) {
    std::uint8_t op = in.byte();
    std::string key = in.piece();
    switch (op % 6) {
    case 0:
    case 1: {
      std::string value = in.piece();
      if (db.store(datum(key), datum(value))) {
        model[key] = value;
        absent.erase(key);
      }
      break;
    }
    case 2: {
      Datum value;
      int got = db.fetch(datum(key), value);
      if (sound && model.count(key))
        FUZZ_CHECK(got && text(value) == model[key]);
      if (sound && absent.count(key))
        FUZZ_CHECK(!got);
      break;
    }
    case 3: {
      int removed = db.remove(datum(key));
      if (sound && model.count(key))
        FUZZ_CHECK(removed);
      if (sound && absent.count(key))
        FUZZ_CHECK(!removed);
      model.erase(key);
      absent.insert(key);
      break;
    }
    case 4:
      walk(db, sound, model);
      break;
    case 5:
      db.close();
      FUZZ_CHECK(!db.isOpen());
      FUZZ_CHECK(db.open(base.c_str()) == 1);
      break;
    }
    checkSound(db, sound);
  }
  db.close();
  FUZZ_CHECK(db.open(base.c_str()) == 1);
  checkSound(db, sound);
  if (sound) {
    for (const auto &kv : model) {
      Datum value;
      FUZZ_CHECK(db.fetch(datum(kv.first), value) && text(value) == kv.second);
    }
    for (const std::string &k : absent) {
      Datum value;
      FUZZ_CHECK(!db.fetch(datum(k), value));
    }
  }
  db.close();
  return 0;
}
