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
// Each bucket then keeps, beside its chain, an index from the canonical form to
// the entry, and find/add take one probe of that index instead of a walk. The
// results are the same as the walk's, since a bucket never holds two equal keys.
//
// How a key type plugs in, either way:
//  1. A member function      Form canonicalKey() const;
//  2. Or a specialisation of MapKeyTraits (for a type that cannot be changed):
//         template <> struct MapKeyTraits<Subject> {
//           static constexpr bool indexed = true;
//           using Form = std::string;
//           static Form canonicalKey(const Subject &s) { return foldedText(s); }
//         };
// Form must be copyable, comparable with == and hashable with std::hash<Form>
// (std::string and std::string_view are). A Form that refers into the key
// (KeyString's std::string_view of its own text) is taken from the key stored in
// the entry, which lives and stays unchanged as long as the map, so it must stay
// valid as long as the key object does. A key type with neither hook still works:
// the map then walks the bucket's chain.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

template <class K, class = void> struct MapKeyTraits {
  static constexpr bool indexed = false;
};

template <class K>
struct MapKeyTraits<K, std::void_t<decltype(std::declval<const K &>().canonicalKey())>> {
  static constexpr bool indexed = true;
  using Form = std::decay_t<decltype(std::declval<const K &>().canonicalKey())>;
  static Form canonicalKey(const K &k) { return k.canonicalKey(); }
};

template <class K, class V> struct AssocT {
  AssocT(AssocT *n, const K &k, const V &v) : next(n), key(k), value(v) {}

  // Destroyed in reverse order: the value, then the key.
  AssocT *next;
  K key;
  V value;
};

template <class K, class V> class MapT {
public:
  // A count of 0 is taken as 1, so a bucket always exists.
  explicit MapT(unsigned int n) : bucketCount(n == 0 ? 1 : n) {
    buckets = new AssocT<K, V> *[bucketCount]();
    if constexpr (Traits::indexed)
      index = new Index[bucketCount];
  }

  ~MapT() {
    for (unsigned int i = 0; i < bucketCount; i++) {
      AssocT<K, V> *a = buckets[i];
      while (a != nullptr) {
        AssocT<K, V> *next = a->next;
        delete a;
        a = next;
      }
    }
    delete[] buckets;
    if constexpr (Traits::indexed)
      delete[] index;
  }

  MapT(const MapT &) = delete;
  MapT &operator=(const MapT &) = delete;

  // 1 with the stored value assigned to v; 0 with v untouched.
  int find(K key, V &v) const {
    AssocT<K, V> *a = lookup(bucketOf(key), key);
    if (a == nullptr)
      return 0;
    v = a->value;
    return 1;
  }

  void add(K key, V v) {
    unsigned int b = bucketOf(key);
    AssocT<K, V> *a = lookup(b, key);
    if (a != nullptr) {
      a->value = v;
      return;
    }
    a = new AssocT<K, V>(buckets[b], key, v);
    buckets[b] = a;
    if constexpr (Traits::indexed)
      index[b].emplace(Traits::canonicalKey(a->key), a);
  }

  // The first entry of the chain from a whose key equals the probe, or null.
  AssocT<K, V> *searchBucket(AssocT<K, V> *a, K key) const {
    for (; a != nullptr; a = a->next)
      if (a->key == key)
        return a;
    return nullptr;
  }

private:
  using Traits = MapKeyTraits<K>;

  template <class T, bool = MapKeyTraits<T>::indexed> struct IndexOf {
    using type = int; // unused
  };
  template <class T> struct IndexOf<T, true> {
    using Form = typename MapKeyTraits<T>::Form;
    using type = std::unordered_map<Form, AssocT<T, V> *, std::hash<Form>>;
  };
  using Index = typename IndexOf<K>::type;

  unsigned int bucketOf(const K &key) const { return key.hashValue() % bucketCount; }

  AssocT<K, V> *lookup(unsigned int b, const K &key) const {
    if constexpr (Traits::indexed) {
      const Index &idx = index[b];
      if (idx.empty())
        return nullptr;
      auto it = idx.find(Traits::canonicalKey(key));
      if (it == idx.end())
        return nullptr;
      assert(it->second->key == key && "canonicalKey() disagrees with operator==");
      return it->second;
    } else {
      return searchBucket(buckets[b], key);
    }
  }

  unsigned int bucketCount;
  AssocT<K, V> **buckets; // head of each chain, null when empty
  Index *index = nullptr; // per bucket, canonical form to entry (indexed keys only)
};
