// MapT<K, V>: a hash map with a fixed number of chained buckets.
//
// The bucket of a key is key.hashValue() % bucketCount, and a key is found only
// in its own bucket, through the key's operator== (called on the stored key with
// the probe as argument). Equal keys whose hashes fall in different buckets are
// therefore different entries: a probe never sees an equal key in another bucket.
// add() replaces the value of an equal key in the bucket and keeps the stored key.
//
// Speed. The hashes of the keys in this system are weak (KeyString hashes only
// its first four bytes, so Message-IDs sharing a prefix share a chain), so
// walking a chain could be quadratic over a large group. A key type can
// therefore give the map its canonical form: a value such that
//     a == b   exactly when   canonical(a) == canonical(b)
// The map then keeps, beside the chains, one open-addressing index over all
// buckets, whose slots hold (hash of the canonical form mixed with the bucket,
// bucket, entry); find/add take one probe of that index instead of a walk, and
// check a candidate with the key's operator==. The results are the same as the
// walk's, since a bucket never holds two equal keys.
//
// How a key type plugs in, either way:
//  1. A member function      Form canonicalKey() const;
//  2. Or a specialisation of MapKeyTraits (for a type that cannot be changed):
//         template <> struct MapKeyTraits<Subject> {
//           static constexpr bool indexed = true;
//           using Form = std::string;
//           static Form canonicalKey(const Subject &s) { return foldedText(s); }
//         };
// Form must be comparable with == and hashable with std::hash<Form>
// (std::string and std::string_view are). A Form that refers into the key
// (KeyString's std::string_view of its own text) must stay valid as long as
// the key object does. A key type with neither hook still works: the map then
// walks the bucket's chain.
//
// Probes. An indexed map also looks up and adds through a probe of another type
// P that stands for a key without being one (KeyProbe, a borrowed text, for
// KeyString keys): P gives hashValue() equal to that of the key it stands for
// and canonicalKey() equal to that key's canonical form, and the key is built
// from it (K(probe)) only when add() makes a new entry. A probe may also keep
// ready what the map would otherwise compute on every call:
//     std::size_t formHash() const;          std::hash<Form> of its form
//     bool matches(const K &stored) const;   canonical forms equal
//
// Memory. Entries live in an arena that the map frees in one go; keys and
// values with destructors are still destroyed one by one (the value, then the
// key). A key type constructible from MapArenaText (KeyString) holds nothing
// but a text: the map copies the text into the arena right after the entry and
// builds the key over that copy, and never destroys such a key. Its text is
// taken from the key or probe as `static_cast<const char *>(key)`. A map made
// with the KeepKeys policy never destroys its keys either: for keys that own
// nothing (a Subject that borrows its text from a set that outlives the map),
// so that dropping the map visits none of its entries. A map can also build
// its entries in an arena of the caller's: a key it never destroys (and a
// text key's copy) then lasts as long as that arena, after the map is gone.
#pragma once

#include "classlib/arena.h"
#include "classlib/bigblock.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

template <class K, class = void> struct MapKeyTraits { static constexpr bool indexed = false; };

template <class K>
struct MapKeyTraits<K, std::void_t<decltype(std::declval<const K &>().canonicalKey())>> {
  static constexpr bool indexed = true;
  using Form = std::decay_t<decltype(std::declval<const K &>().canonicalKey())>;
  static Form canonicalKey(const K &k) { return k.canonicalKey(); }
};

// Whether a map destroys its keys (see Memory above).
struct DestroyKeys {};
struct KeepKeys {};

template <class K, class V, class KeyLife = DestroyKeys> class MapT;

// A text that a MapT copied into its arena, handed to the constructor of a key
// type that is only a text (KeyString(const MapArenaText &)). Only MapT makes
// one; the key refers to the text and must never free it.
class MapArenaText {
public:
  char *text() const { return chars; }

private:
  template <class K, class V, class KeyLife> friend class MapT;
  explicit MapArenaText(char *t) : chars(t) {}
  char *chars;
};

template <class K, class V> struct AssocT {
  AssocT(AssocT *n, const K &k, const V &v) : next(n), key(k), value(v) {}
  // The key built in place from what stands for it (a probe, or the text a
  // MapT copied into its arena).
  struct InPlace {};
  template <class P>
  AssocT(AssocT *n, InPlace, const P &p, const V &v) : next(n), key(p), value(v) {}

  // Destroyed in reverse order: the value, then the key.
  AssocT *next;
  K key;
  V value;
};

template <class K, class V, class KeyLife> class MapT {
  using Traits = MapKeyTraits<K>;

  // Keys that are only a text, kept in the arena and never destroyed.
  static constexpr bool arenaKeys = std::is_constructible_v<K, const MapArenaText &>;
  static constexpr bool keysDestroyed =
      !arenaKeys && std::is_same_v<KeyLife, DestroyKeys> && !std::is_trivially_destructible_v<K>;

  template <class P, class = void> struct ProbeOf : std::false_type {};
  template <class P>
  struct ProbeOf<
      P, std::void_t<decltype(static_cast<unsigned int>(std::declval<const P &>().hashValue())),
                     decltype(std::declval<const typename MapKeyTraits<P>::Form &>() ==
                              std::declval<const typename Traits::Form &>())>>
      : std::bool_constant<MapKeyTraits<P>::indexed && !std::is_base_of_v<K, P>> {};
  template <class P>
  static constexpr bool isProbe = (Traits::indexed && ProbeOf<std::decay_t<P>>::value);

public:
  // An entry: its key and value are the caller's to read (and the value to
  // write).
  using Entry = AssocT<K, V>;

  // A count of 0 is taken as 1, so a bucket always exists.
  explicit MapT(unsigned int n) : MapT(n, arena) {}
  // A map whose entries (and the key texts copied behind them) are built in
  // `entries`, which outlives it: they stay there when the map goes, so that
  // a caller can go on using a stored text key (see assignEntry).
  MapT(unsigned int n, Arena &entries) : bucketCount(n == 0 ? 1 : n), entryArena(entries) {
    buckets = new Entry *[bucketCount]();
  }

  ~MapT() {
    if constexpr (!std::is_trivially_destructible_v<V> || keysDestroyed) {
      for (unsigned int i = 0; i < bucketCount; i++) {
        for (Entry *a = buckets[i]; a != nullptr; a = a->next) {
          a->value.~V();
          if constexpr (keysDestroyed)
            a->key.~K();
        }
      }
    }
    delete[] buckets;
    freeSlots(slots, slotMask + 1);
  }

  MapT(const MapT &) = delete;
  MapT &operator=(const MapT &) = delete;

  // 1 with the stored value assigned to v; 0 with v untouched.
  int find(const K &key, V &v) const {
    const Entry *a = lookup(bucketOf(key), key);
    if (a == nullptr)
      return 0;
    v = a->value;
    return 1;
  }

  void add(const K &key, const V &v) {
    unsigned int b = bucketOf(key);
    if constexpr (Traits::indexed) {
      std::uint32_t h = mixedHash(formHash(key), b);
      std::size_t vacant = 0;
      if (Entry *a = probeIndex(
              b, h, [&](const Entry *e) { return equal(e, key); }, vacant)) {
        a->value = v;
        return;
      }
      insert(b, h, vacant, newEntry(b, key, v));
    } else {
      if (Entry *a = searchBucket(buckets[b], key)) {
        a->value = v;
        return;
      }
      newEntry(b, key, v);
    }
  }

  // The same through a probe (see the top of this file): no key is built for
  // a lookup, nor for an add that finds an equal key.
  template <class P, std::enable_if_t<isProbe<P>, int> = 0> int find(const P &probe, V &v) const {
    const Entry *a = findEntry(probe);
    if (a == nullptr)
      return 0;
    v = a->value;
    return 1;
  }

  template <class P, std::enable_if_t<isProbe<P>, int> = 0> void add(const P &probe, const V &v) {
    assignEntry(probe, v);
  }

  // add() through a probe, giving the stored value's place: it stays there
  // for the map's life, so a caller that knows the same key comes again can
  // write the value there instead of adding it once more.
  template <class P, std::enable_if_t<isProbe<P>, int> = 0> V &assign(const P &probe, const V &v) {
    return assignEntry(probe, v).value;
  }

  // find() and add() through a probe, giving the whole entry: its key stays
  // where it is for the map's life (with an outside arena, for the arena's).
  template <class P, std::enable_if_t<isProbe<P>, int> = 0>
  const Entry *findEntry(const P &probe) const {
    unsigned int b = probe.hashValue() % bucketCount;
    std::size_t vacant = 0;
    return probeIndex(
        b, mixedHash(formHash(probe), b), [&](const Entry *e) { return matches(probe, e); },
        vacant);
  }
  template <class P, std::enable_if_t<isProbe<P>, int> = 0>
  Entry &assignEntry(const P &probe, const V &v) {
    unsigned int b = probe.hashValue() % bucketCount;
    std::uint32_t h = mixedHash(formHash(probe), b);
    std::size_t vacant = 0;
    if (Entry *a = probeIndex(
            b, h, [&](const Entry *e) { return matches(probe, e); }, vacant)) {
      a->value = v;
      return *a;
    }
    Entry *a = newEntry(b, probe, v);
    insert(b, h, vacant, a);
    return *a;
  }

  // Starts loading the part of the index where the search for a probe
  // begins, so that a find or add of it soon after waits less for memory.
  // Worth it with a probe that keeps its form's hash (formHash(), as
  // KeyProbe does): large maps are probed in an order no cache foresees.
  template <class P, std::enable_if_t<isProbe<P>, int> = 0> void prefetch(const P &probe) const {
    if (slots == nullptr)
      return;
    unsigned int b = probe.hashValue() % bucketCount;
    std::size_t i = mixedHash(formHash(probe), b) & slotMask;
    // A search that goes on past its first slot (one that adds a new key
    // always does) may run into the next line.
    __builtin_prefetch(&slots[i]);
    __builtin_prefetch(&slots[(i + 64 / sizeof(Slot)) & slotMask]);
  }

  // The first entry of the chain from a whose key equals the probe, or null.
  Entry *searchBucket(Entry *a, const K &key) const {
    for (; a != nullptr; a = a->next)
      if (a->key == key)
        return a;
    return nullptr;
  }

private:
  static_assert(alignof(Entry) <= alignof(std::max_align_t), "entries come from the arena");

  // One slot of the index; entry null for an empty slot.
  struct Slot {
    std::uint32_t hash; // the mixed hash, whose low bits chose the slot
    std::uint32_t bucket;
    Entry *entry;
  };

  unsigned int bucketOf(const K &key) const { return key.hashValue() % bucketCount; }

  template <class Q, class = void> struct KeepsFormHash : std::false_type {};
  template <class Q>
  struct KeepsFormHash<Q, std::void_t<decltype(std::declval<const Q &>().formHash())>>
      : std::true_type {};

  template <class P, class = void> struct KeepsMatch : std::false_type {};
  template <class P>
  struct KeepsMatch<P, std::void_t<decltype(static_cast<bool>(std::declval<const P &>().matches(
                           std::declval<const K &>())))>> : std::true_type {};

  // The key's operator==, called on the stored key with the probe as argument.
  static bool equal(const Entry *e, const K &key) {
    bool same = e->key == key;
    assert(same == (Traits::canonicalKey(e->key) == Traits::canonicalKey(key)) &&
           "canonicalKey() disagrees with operator==");
    return same;
  }

  // Whether the entry's key is the one the probe stands for.
  template <class P> static bool matches(const P &probe, const Entry *e) {
    if constexpr (KeepsMatch<P>::value)
      return probe.matches(e->key);
    else
      return Traits::canonicalKey(e->key) == probe.canonicalKey();
  }

  // std::hash of the canonical form of a key or probe; a probe may keep it
  // ready as formHash().
  template <class Q> static std::size_t formHash(const Q &q) {
    if constexpr (KeepsFormHash<Q>::value) {
      return q.formHash();
    } else {
      using Form = typename Traits::Form;
      return std::hash<Form>()(Form(MapKeyTraits<Q>::canonicalKey(q)));
    }
  }

  // The canonical form's hash mixed with the bucket (so that equal forms in
  // different buckets spread apart). Its low bits choose the first slot, and
  // it is kept whole in the slot, so that growing the index never goes back
  // to the keys and most key comparisons are spared.
  static std::uint32_t mixedHash(std::size_t form, unsigned int b) {
    std::uint64_t h = static_cast<std::uint64_t>(form);
    h ^= (static_cast<std::uint64_t>(b) + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }

  // The entry of bucket b (mixed hash h) that is `same`, or null with `vacant`
  // set to the empty slot where it would go.
  template <class Same>
  Entry *probeIndex(unsigned int b, std::uint32_t h, Same same, std::size_t &vacant) const {
    if (slots == nullptr)
      return nullptr;
    for (std::size_t i = h & slotMask;; i = (i + 1) & slotMask) {
      const Slot &s = slots[i];
      if (s.entry == nullptr) {
        vacant = i;
        return nullptr;
      }
      if (s.hash == h && s.bucket == b && same(s.entry))
        return s.entry;
    }
  }

  // Records a new entry of bucket b in the slot that probeIndex left vacant,
  // growing the index first when it would become more than half full.
  void insert(unsigned int b, std::uint32_t h, std::size_t vacant, Entry *a) {
    if (slots == nullptr || 2 * (used + 1) > slotMask + 1) {
      grow();
      vacant = place(h);
    }
    slots[vacant] = Slot{h, b, a};
    used++;
  }

  // The first empty slot of the probe sequence of h.
  std::size_t place(std::uint32_t h) const {
    std::size_t i = h & slotMask;
    while (slots[i].entry != nullptr)
      i = (i + 1) & slotMask;
    return i;
  }

  void grow() {
    Slot *old = slots;
    std::size_t oldCount = old == nullptr ? 0 : slotMask + 1;
    std::size_t count = old == nullptr ? 16 : 2 * oldCount;
    slots = static_cast<Slot *>(allocateBlock(count * sizeof(Slot)));
    std::fill(slots, slots + count, Slot{0, 0, nullptr});
    slotMask = count - 1;
    for (std::size_t j = 0; j < oldCount; j++)
      if (old[j].entry != nullptr)
        slots[place(old[j].hash)] = old[j];
    freeSlots(old, oldCount);
  }

  static void freeSlots(Slot *s, std::size_t count) {
    if (s != nullptr)
      freeBlock(s, count * sizeof(Slot));
  }

  const Entry *lookup(unsigned int b, const K &key) const {
    if constexpr (Traits::indexed) {
      std::size_t vacant = 0;
      return probeIndex(
          b, mixedHash(formHash(key), b), [&](const Entry *e) { return equal(e, key); }, vacant);
    } else {
      return searchBucket(buckets[b], key);
    }
  }

  // A new entry at the head of bucket b's chain, its key built from `key` (a
  // key or a probe); a key that is only a text gets that text copied right
  // behind the entry.
  template <class Q> Entry *newEntry(unsigned int b, const Q &key, const V &v) {
    Entry *a;
    if constexpr (arenaKeys) {
      const char *text = static_cast<const char *>(key);
      std::size_t length = std::strlen(text) + 1;
      char *p = static_cast<char *>(entryArena.allocate(sizeof(Entry) + length, alignof(Entry)));
      char *copy = p + sizeof(Entry);
      std::memcpy(copy, text, length);
      a = new (p) Entry(buckets[b], typename Entry::InPlace{}, MapArenaText(copy), v);
    } else if constexpr (std::is_same_v<Q, K>) {
      a = new (entryArena.allocate(sizeof(Entry), alignof(Entry))) Entry(buckets[b], key, v);
    } else {
      a = new (entryArena.allocate(sizeof(Entry), alignof(Entry)))
          Entry(buckets[b], typename Entry::InPlace{}, key, v);
    }
    buckets[b] = a;
    return a;
  }

  unsigned int bucketCount;
  Entry **buckets;       // head of each chain, null when empty
  Slot *slots = nullptr; // the index (indexed keys only): a power of two of slots
  std::size_t slotMask = 0;
  std::size_t used = 0;
  Arena arena;       // the entries' own, unless an outside one was given
  Arena &entryArena; // where the entries are built
};
