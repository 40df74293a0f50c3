/*
 * Exercises the flexible array classes through their public calls: growth, insertion, removal,
 * search, sorting and choice of allocator. Contents copies an array into a std::vector so that a
 * whole state can be compared at once, and MakeLongs builds small starting arrays. RunAgainstModel
 * drives an array and a vector through the same random operations, while Adversary builds a
 * worst-case input for the quicksort, which is then sorted on a thread with a small stack. The
 * tests share no arrays, so each one can run alone.
 */
#include "foundation/containers/FlexArray.h"

#include "scene/entity/EntityPtrArrays.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

namespace flex_array_test {

template <typename A>
std::vector<typename A::value_type> Contents(const A& array) {
    return std::vector<typename A::value_type>(array.begin(), array.end());
}

// Appends without reserving, so every append grows the block by one and the capacity ends equal to
// the count. FreeAndRemoveAllEmptyTheArray relies on this when it expects capacity 3 for three
// values.
CZLongFArray MakeLongs(std::initializer_list<int32_t> values) {
    CZLongFArray array;
    for (int32_t v : values) array.Append(v);
    return array;
}

// Every typed array is its own class on the one template.
static_assert(std::is_base_of_v<CZTypedFArray<int32_t>, CZLongFArray>);
static_assert(std::is_base_of_v<CZTypedFArray<int32_t>, CZParamIDFArray>);
// Two element kinds may share a representation and still be separate classes, so overloads and
// overrides can tell them apart.
static_assert(!std::is_same_v<CZLongFArray, CZIntFArray>);
static_assert(std::is_base_of_v<CZFlexArray, CZEntityPtrFArray>);
static_assert(std::is_same_v<CZTimerTargetFArray::value_type, IZRealTimeTimerTarget*>);
static_assert(sizeof(CZVector3PtrFArray::value_type) == sizeof(void*),
              "pointer elements keep their own size");

TEST(FlexArray, InsertionIntoAFullArrayGrowsToExactlyCountPlusN) {
    CZLongFArray array;
    array.Reserve(4);
    EXPECT_EQ(array.GetCapacity(), 4);
    for (int32_t v : {10, 20, 30, 40}) array.Append(v);
    EXPECT_EQ(array.GetCapacity(), 4) << "appends within the reserved room do not reallocate";

    // The arguments are the number of slots, then the index. One slot at the end makes 4 + 1 = 5,
    // and two at the front then make 5 + 2 = 7, with no spare room added either time.
    array.InsertAt(1, 4);
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.GetCapacity(), 5);
    array.InsertAt(2, 0);
    EXPECT_EQ(array.GetCount(), 7);
    EXPECT_EQ(array.GetCapacity(), 7);
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{0, 0, 10, 20, 30, 40, 0}))
        << "new slots are zero-filled";

    // Appending one by one to a full array reallocates every time, to exactly count + 1.
    for (int32_t i = 0; i < 3; ++i) {
        array.Append(i);
        EXPECT_EQ(array.GetCapacity(), array.GetCount());
    }

    // Reserve takes the room wanted beyond the current count, not a total capacity. Zero and
    // negative requests leave the capacity at the 7 + 3 = 10 reached above.
    array.Reserve(0);
    array.Reserve(-3);
    EXPECT_EQ(array.GetCapacity(), 10);
    // Leaves 9 elements in room for 10, so Reserve(1) already fits while Reserve(3) must grow to 9
    // + 3 = 12.
    array.RemoveAt(0);
    array.Reserve(1);
    EXPECT_EQ(array.GetCapacity(), 10) << "room for one more already exists";
    array.Reserve(3);
    EXPECT_EQ(array.GetCapacity(), 12);
}

TEST(FlexArray, InsertAtIgnoresCountsAndIndexesOutsideTheArray) {
    struct Case {
        int32_t n, index;
        std::vector<int32_t> expected;
    };
    // Every case starts from five elements. Index 5 is the last one accepted because it equals the
    // count, 6 and -1 are refused, and a count of zero or less inserts nothing even at a valid
    // index.
    const std::vector<Case> cases = {
        {2, 5, {1, 2, 3, 4, 5, 0, 0}},  // at count: appends
        {1, 6, {1, 2, 3, 4, 5}},        // past count: nothing
        {1, -1, {1, 2, 3, 4, 5}},      {0, 2, {1, 2, 3, 4, 5}},
        {-2, 2, {1, 2, 3, 4, 5}},      {2, 1, {1, 0, 0, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        CZLongFArray array = MakeLongs({1, 2, 3, 4, 5});
        array.InsertAt(c.n, c.index);
        EXPECT_EQ(Contents(array), c.expected) << "InsertAt(" << c.n << ", " << c.index << ")";
    }
}

TEST(FlexArray, OutOfRangeAccessAndRemovalAreHarmless) {
    CZLongFArray array = MakeLongs({7, 8, 9});
    // Index 3 equals the count, which is a valid place to insert but names no element to remove,
    // read or write.
    array.RemoveAt(3);
    array.RemoveAt(-1);
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetAt(3), 0);
    EXPECT_EQ(array.GetAt(-1), 0);
    array.SetAt(3, 5);
    array.SetAt(-1, 5);
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{7, 8, 9}));
    // Inserting an item reports refusal through its result: index 4 is past the count of 3.
    EXPECT_FALSE(array.InsertItemAt(4, 1));
    // Sort bounds are inclusive, so for three elements the valid indexes are 0 to 2 and each call
    // has one bound outside them.
    array.Sort(-1, 2);
    array.Sort(0, 3);

    CZEntityPtrFArray empty;
    EXPECT_EQ(empty.GetAt(0), nullptr);
    EXPECT_EQ(empty.Find(nullptr), -1);
    empty.RemoveAt(0);
    empty.SortAll();
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST(FlexArray, FindAnswersTheFirstEqualElement) {
    CZLongFArray array = MakeLongs({4, -1, 4, 9});
    EXPECT_EQ(array.Find(4), 0);
    EXPECT_EQ(array.Find(9), 3);
    EXPECT_EQ(array.Find(5), -1);

    CZFloatFArray floats;
    floats.Append(0.0f);
    floats.Append(-0.0f);
    // Comparing with == would answer 0, because 0.0f == -0.0f. The two differ in the sign bit, so
    // matching by bits passes over the first element.
    EXPECT_EQ(floats.Find(-0.0f), 1) << "elements are matched by their 32-bit value";
}

TEST(FlexArray, DefaultOrderingsCompareAsTheElementKindSays) {
    CZULongFArray ulongs;
    ulongs.Append(0x80000000u);
    ulongs.Append(1u);
    // Read as signed, 0x80000000 is the smallest 32-bit value and so comes before 1.
    EXPECT_EQ(ulongs.CompareItems(&ulongs[0], &ulongs[1]), -1)
        << "unsigned 32-bit elements compare as signed";

    CZCharPtrFArray pointers;
    char text[2];
    pointers.Append(&text[1]);
    pointers.Append(&text[0]);
    // The higher address was appended first, so a result of 1 shows that the addresses are
    // compared, not the positions or the characters.
    EXPECT_EQ(pointers.CompareItems(&pointers[0], &pointers[1]), 1);
    EXPECT_EQ(pointers.CompareItems(&pointers[1], &pointers[1]), 0);

    CZFloatFArray floats;
    floats.Append(-2.0f);
    floats.Append(-1.0f);
    // The bit patterns are 0xC0000000 for -2.0f and 0xBF800000 for -1.0f. Compared as integers,
    // signed or unsigned, they would give 1, so this result needs a true float comparison.
    EXPECT_EQ(floats.CompareItems(&floats[0], &floats[1]), -1);
}

// A model of the array on std::vector, with the ordering written out from the
// element kinds' rules independently of the array's own code.
template <typename T>
bool ModelLess(T a, T b) {
    if constexpr (std::is_pointer_v<T>) {
        // The built-in < on pointers into unrelated objects has no specified result, so the
        // addresses are compared as integers.
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return static_cast<int32_t>(a) < static_cast<int32_t>(b);
    } else {
        return a < b;
    }
}

// Applies each random operation to both the array and the vector, then compares contents and one
// search. The fixed seed makes a failure repeatable, and the message gives its round and step. A
// failed ASSERT returns from this function alone, so the caller still goes on to the next element
// kind.
template <typename A, typename Gen>
void RunAgainstModel(Gen&& gen, uint32_t seed) {
    using T = typename A::value_type;
    std::mt19937 rng(seed);
    for (int round = 0; round < 40; ++round) {
        A array;
        std::vector<T> model;
        for (int step = 0; step < 60; ++step) {
            const int32_t count = static_cast<int32_t>(model.size());
            // Two of the four values insert and one removes. Insertions also add up to five
            // elements at a time, so the arrays tend to grow during a round.
            switch (rng() % 4) {
                case 0:
                case 1: {  // insert n filled slots
                    const int32_t n = 1 + static_cast<int32_t>(rng() % 5);
                    // The modulus is count + 1 so that the index can equal the count, which covers
                    // insertion at the end and into an empty array.
                    const int32_t index = static_cast<int32_t>(rng() % (count + 1));
                    array.InsertAt(n, index);
                    for (int32_t k = 0; k < n; ++k) {
                        const T v = gen(rng);
                        // InsertAt has already opened n slots from index on, so this overwrites
                        // them while the model inserts the values one at a time in the same order.
                        array[index + k] = v;
                        model.insert(model.begin() + index + k, v);
                    }
                    ASSERT_EQ(array.GetCapacity() >= array.GetCount(), true);
                    break;
                }
                case 2:
                    if (count > 0) {
                        const int32_t index = static_cast<int32_t>(rng() % count);
                        array.RemoveAt(index);
                        model.erase(model.begin() + index);
                    }
                    break;
                case 3:
                    if (count > 1) {
                        int32_t lo = static_cast<int32_t>(rng() % count),
                                hi = static_cast<int32_t>(rng() % count);
                        if (lo > hi) std::swap(lo, hi);
                        // Also called when lo equals hi, where a range of one element must stay as
                        // it is.
                        array.Sort(lo, hi);
                        // The array's upper bound is inclusive and that of std::sort is exclusive,
                        // hence hi + 1. Neither sort has to be stable, since elements that order
                        // as equal also compare equal.
                        if (lo < hi) std::sort(model.begin() + lo, model.begin() + hi + 1, ModelLess<T>);
                    }
                    break;
            }
            ASSERT_EQ(Contents(array), model) << "round " << round << " step " << step;
            // The probe comes from the same generator as the elements, so narrow generators often
            // hit an existing value and wide ones mostly test the -1 answer.
            const T probe = gen(rng);
            const auto it = std::find(model.begin(), model.end(), probe);
            ASSERT_EQ(array.Find(probe), it == model.end() ? -1 : static_cast<int32_t>(it - model.begin()));
        }
        array.SortAll();
        std::sort(model.begin(), model.end(), ModelLess<T>);
        ASSERT_EQ(Contents(array), model);
    }
}

TEST(FlexArray, InsertRemoveFindAndSortAgreeWithStdAlgorithmsForEveryElementKind) {
    // Values from -10 to 10 make duplicates common, which tests equal keys in the sort and the
    // first match in Find. The next run uses the full 32-bit range instead.
    RunAgainstModel<CZLongFArray>([](std::mt19937& r) { return static_cast<int32_t>(r() % 21) - 10; }, 1);
    RunAgainstModel<CZLongFArray>([](std::mt19937& r) { return static_cast<int32_t>(r()); }, 2);
    // About half of these values have the top bit set, so a sort in unsigned order would disagree
    // with ModelLess.
    RunAgainstModel<CZULongFArray>([](std::mt19937& r) { return static_cast<uint32_t>(r()); }, 3);
    RunAgainstModel<CZFloatFArray>(
        [](std::mt19937& r) { return std::uniform_real_distribution<float>(-100.0f, 100.0f)(r); }, 4);
    RunAgainstModel<CZBoolFArray>([](std::mt19937& r) { return (r() & 1) != 0; }, 5);
    static char pool[64];
    // Just 64 different addresses are possible, so pointers repeat too. The pool is static, which
    // lets the lambda use it without a capture.
    RunAgainstModel<CZCharPtrFArray>([](std::mt19937& r) { return &pool[r() % 64]; }, 6);
}

// An array whose ordering is an adversary (McIlroy's): values are decided
// lazily so that the middle pivot always turns out to be the smallest of its
// range. Sorting it once yields an input on which every partition of this
// quicksort is as unbalanced as it can be.
class Adversary : public CZLongFArray {
public:
    // The elements are the numbers 0 to n - 1, used as indexes into m_values. Sorting moves them
    // around while their values stay under their original positions.
    explicit Adversary(int32_t n) : m_values(static_cast<size_t>(n), kGas), m_gas(n) {
        for (int32_t i = 0; i < n; ++i) Append(i);
    }
    // Decides values during the comparison, which is why the state it changes is mutable. Once a
    // value is frozen it keeps its place in the order, so earlier answers stay true.
    int32_t CompareItems(const void* a, const void* b) const override {
        const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
        // One of two undecided elements must become solid. Freezing the candidate, the likely
        // pivot, gives it the smallest value still free.
        if (m_values[x] == kGas && m_values[y] == kGas) Freeze(x == m_candidate ? x : y);
        if (m_values[x] == kGas) {
            // An undecided element compared with a solid one is probably the pivot, so it is
            // remembered as the next to freeze.
            m_candidate = x;
        } else if (m_values[y] == kGas) {
            m_candidate = y;
        }
        const int32_t vx = Value(x), vy = Value(y);
        return vx > vy ? 1 : (vx < vy ? -1 : 0);
    }
    // Element i started at position i, so listing the values by index gives the input in its
    // original order. Elements still undecided get m_gas + i.
    std::vector<int32_t> Input() const {
        std::vector<int32_t> input;
        for (size_t i = 0; i < m_values.size(); ++i) input.push_back(Value(static_cast<int32_t>(i)));
        return input;
    }

private:
    // Solid values count up from 0, so -1 cannot be mistaken for one.
    static constexpr int32_t kGas = -1;
    // Undecided elements count as n + i. Solid values reach at most n - 1, so undecided ones order
    // above them and differ from each other.
    int32_t Value(int32_t i) const { return m_values[i] == kGas ? m_gas + i : m_values[i]; }
    void Freeze(int32_t i) const { m_values[i] = m_solid++; }
    mutable std::vector<int32_t> m_values;
    mutable int32_t m_solid = 0;
    mutable int32_t m_candidate = -1;
    int32_t m_gas;
};

// Carries the array through the single void* that a thread function receives. The job lives on the
// test's stack, so the thread must be joined before it goes out of scope.
struct SortJob {
    CZLongFArray* array;
};

void* RunSort(void* arg) {
    static_cast<SortJob*>(arg)->array->SortAll();
    return nullptr;
}

TEST(FlexArray, SortStaysShallowOnSortedEqualAndAdversarialInput) {
    constexpr int32_t n = 6000;
    Adversary adversary(n);
    // This sort is run for its side effect: its comparisons fix the values that Input then
    // returns.
    adversary.SortAll();
    const std::vector<int32_t> killer = adversary.Input();

    std::vector<std::vector<int32_t>> inputs;
    inputs.push_back(killer);
    std::vector<int32_t> sorted(n), equal(n, 3), reversed(n);
    for (int32_t i = 0; i < n; ++i) sorted[i] = i, reversed[i] = n - i;
    inputs.push_back(sorted);
    inputs.push_back(equal);
    inputs.push_back(reversed);

    for (const auto& input : inputs) {
        CZLongFArray array;
        // Without the reservation each of the 6000 appends would reallocate the block.
        array.Reserve(n);
        for (int32_t v : input) array.Append(v);
        // A recursion as deep as the array is long would overflow this stack.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // With 256 KiB for 6000 levels, a recursion that deep would have less than 44 bytes for
        // each frame.
        pthread_attr_setstacksize(&attr, 256 * 1024);
        SortJob job{&array};
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, &RunSort, &job), 0);
        // The array may be read again once the sort has finished, so the join comes before the
        // comparison.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        std::vector<int32_t> expected = input;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Contents(array), expected);
    }
}

TEST(FlexArray, SortTreatsAnyPositiveOrNegativeAnswerAsOneOrMinusOne) {
    struct Loose : CZLongFArray {
        int32_t CompareItems(const void* a, const void* b) const override {
            // Answers are multiples of 5, such as (9 - -3) * 5 = 60, so a sort that tested for
            // exactly 1 or -1 would misplace elements.
            return (*static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b)) * 5;
        }
    } array;
    for (int32_t v : {5, -3, 9, 0, 5, 2}) array.Append(v);
    array.SortAll();
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{-3, 0, 2, 5, 5, 9}));
}

TEST(FlexArray, BlocksComeFromTheAllocatorTheModeWordNames) {
    CZAllocMode mode;
    EXPECT_EQ(mode.GetMode(), 2);
    mode.Init(true);
    EXPECT_EQ(mode.GetMode(), 1);
    EXPECT_EQ(ZAllocKindOf(&mode), ZAllocKind::kCacheAligned);
    EXPECT_EQ(ZAllocKindOf(nullptr), ZAllocKind::kArrayNew);

    CZFloatFArray aligned(&mode);
    // Nothing is reserved, so each append allocates a new block and the alignment is checked on
    // nine of them.
    for (int32_t i = 0; i < 9; ++i) {
        aligned.Append(static_cast<float>(i));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.GetData()) % 64, 0u) << "cache-line aligned in mode 1";
    }

    // A block is freed by the allocator that made it even when the mode word
    // changed in between (a mismatch would be reported by the sanitizer).
    mode.Init(false);
    EXPECT_EQ(ZAllocKindOf(&mode), ZAllocKind::kHeap);
    aligned.Append(9.0f);  // frees the cache-aligned block, allocates from the heap
    CZLongFArray plain;
    plain.Append(1);  // array new
    // Setting the mode leaves the existing block alone. It takes effect at the next growth, when
    // the old block must still go back to array new's counterpart.
    plain.SetAllocMode(&mode);
    plain.Append(2);  // delete[] the old block, heap for the new one
    mode.Init(true);
    plain.Append(3);  // free the heap block, cache-aligned for the new one
    EXPECT_EQ(Contents(plain), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(aligned.GetAt(9), 9.0f);
}

TEST(FlexArray, FreeAndRemoveAllEmptyTheArray) {
    CZLongFArray array = MakeLongs({1, 2, 3});
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    // RemoveAll keeps the block for reuse, while Free gives it up and leaves a null data pointer.
    // The array can be filled again afterwards.
    EXPECT_EQ(array.GetCapacity(), 3);
    array.Free();
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    array.Append(4);
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{4}));
}

TEST(FlexArray, AppendIntoReservedRoomLeavesWhatInsertAtTheEndLeaves) {
    // Appending writes straight into reserved room; the general insertion
    // at the end opens a zero-filled slot and fills it. Both must leave the
    // same elements, count and capacity, also for elements narrower than
    // an int (bytes) and as wide as a word, and after room has been freed
    // by a removal.
    auto check = [](auto values) {
        using T = typename decltype(values)::value_type;
        CZTypedFArray<T> appended, inserted;
        // Room for three means the first three values take the direct path and the later ones make
        // the array grow.
        appended.Reserve(3);
        inserted.Reserve(3);
        for (const T& v : values) {
            appended.Append(v);
            inserted.InsertItemAt(inserted.GetCount(), v);
            ASSERT_EQ(appended.GetCount(), inserted.GetCount());
            ASSERT_EQ(appended.GetCapacity(), inserted.GetCapacity());
        }
        // Opens one spare slot, so the next append writes into existing room and the capacity must
        // not change.
        appended.RemoveAt(0);
        inserted.RemoveAt(0);
        appended.Append(values.front());
        inserted.InsertItemAt(inserted.GetCount(), values.front());
        EXPECT_EQ(appended.GetCapacity(), inserted.GetCapacity());
        EXPECT_EQ(Contents(appended), Contents(inserted));
    };
    check(std::vector<uint8_t>{1, 2, 3, 4, 5});
    check(std::vector<int32_t>{-1, 7, 0, 9, 11});
    // The extreme values would be damaged if an element passed through 32 bits on either path.
    check(std::vector<int64_t>{INT64_MIN, 2, 3, INT64_MAX});
    check(std::vector<double>{0.5, -0.0, 3.25, 1e300});
}

}  // namespace flex_array_test
