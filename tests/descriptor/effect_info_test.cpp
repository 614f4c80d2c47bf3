// The descriptor as the host sees it: a 0xCC-filled record after
// krDLLGetEffInfo, checked at the host's offsets, with the module's texts and
// with over-long ones; and the module entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/load_string.h"
#include "plugin/effect_api.h"
#include "plugin/module.h"
#include "tests/descriptor/descriptor_check.h"
#include "tests/support/guarded_buffer.h"

namespace {

std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

HINSTANCE Handle(uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

// A host record filled with 0xCC that ends at a guard page, so a write past
// the longest record the host might have faults. Each test starts with a
// fresh trace, the module's own texts and a known instance handle.
class Descriptor : public ::testing::Test {
  protected:
    void SetUp() override {
        savedInstance_ = g_hInstance;
        ASSERT_EQ(DllMain(kModule, DLL_PROCESS_ATTACH, nullptr), 1);
        std::memset(record_.data(), kHostFill, record_.size());
        LsResetEvents();
    }
    void TearDown() override {
        LsRestoreTexts();
        g_hInstance = savedInstance_;
    }
    EffInfo* Record() { return reinterpret_cast<EffInfo*>(record_.data()); }
    const uint8_t* Bytes() const { return record_.data(); }

    const HINSTANCE kModule = Handle(0x10000000u);
    GuardedBuffer record_{kRecordBytes};
    HINSTANCE savedInstance_ = nullptr;
};

TEST_F(Descriptor, FillsTextsAndWordsAndLeavesTheHostsBytes) {
    EXPECT_EQ(krDLLGetEffInfo(Record()), 1);
    const std::vector<std::string> problems = CheckDescriptor(Bytes(), kRecordBytes);
    EXPECT_TRUE(problems.empty()) << Join(problems);
}

// The texts come from the module's own table, in the order name, group,
// description, each into its own field with that field's capacity.
TEST_F(Descriptor, LoadsEachTextFromTheModuleIntoItsField) {
    krDLLGetEffInfo(Record());
    struct Load {
        UINT id;
        size_t offset;
        int capacity;
    };
    const Load expected[] = {{101, 45, 20}, {102, 0, 25}, {103, 65, 129}};
    ASSERT_EQ(LsEventCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("load " + std::to_string(i));
        const LsEvent& e = LsEvents()[i];
        EXPECT_EQ(e.hInstance, kModule);
        EXPECT_EQ(e.uID, expected[i].id);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(e.lpBuffer), record_.data() + expected[i].offset);
        EXPECT_EQ(e.cchBufferMax, expected[i].capacity);
    }
}

TEST_F(Descriptor, SecondCallWritesTheSameBytes) {
    krDLLGetEffInfo(Record());
    const std::vector<uint8_t> first(Bytes(), Bytes() + kRecordBytes);
    EXPECT_EQ(krDLLGetEffInfo(Record()), 1);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(), Bytes() + kRecordBytes), first);
}

TEST_F(Descriptor, NullRecordLoadsNothingAndReturnsOne) {
    EXPECT_EQ(krDLLGetEffInfo(nullptr), 1);
    EXPECT_EQ(LsEventCount(), 0);
}

// A text that does not fit arrives as its first capacity - 1 bytes and a
// zero at the field's last byte; the byte after the field keeps what it had.
// The name's field is followed by szDesc, so in that case the description is
// loaded empty: its zero at 65 is then the only byte after the name that may
// change, and any spill of the name past 65 would show.
TEST_F(Descriptor, OverLongTextsAreCutInsideTheirFields) {
    struct Case {
        const char* what;
        UINT id;
        size_t offset;
        size_t capacity;
        size_t length;
    };
    const Case cases[] = {
        {"name that just fits", 101, 45, 20, 19},   {"name one too long", 101, 45, 20, 20},
        {"name far too long", 101, 45, 20, 200},    {"group that just fits", 102, 0, 25, 24},
        {"group one too long", 102, 0, 25, 25},     {"group far too long", 102, 0, 25, 200},
        {"desc that just fits", 103, 65, 129, 128}, {"desc one too long", 103, 65, 129, 129},
        {"desc far too long", 103, 65, 129, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        LsText texts[3] = {{101, "Quorvandine"}, {102, "Stretch"}, {103, c.id == 101 ? "" : "x"}};
        texts[c.id - 101].text = text.c_str();
        LsOverrideTexts(texts, 3);
        std::memset(record_.data(), kHostFill, kRecordBytes);

        EXPECT_EQ(krDLLGetEffInfo(Record()), 1);

        const size_t kept = c.length < c.capacity ? c.length : c.capacity - 1;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes() + c.offset), kept),
                  text.substr(0, kept));
        EXPECT_EQ(Bytes()[c.offset + kept], 0);
        EXPECT_EQ(Bytes()[c.offset + c.capacity - 1], c.length + 1 < c.capacity ? kHostFill : 0)
            << "the field's last byte";
        const size_t next = c.offset + c.capacity;
        const size_t untouchedFrom = c.id == 101 ? next + 1 : next;  // 65 holds the empty desc
        if (c.id == 101) {
            EXPECT_EQ(Bytes()[next], 0) << "the empty description";
        }
        const size_t untouchedEnd = c.id == 102 ? 45 : 196;
        for (size_t i = untouchedFrom; i < untouchedEnd; ++i) {
            ASSERT_EQ(Bytes()[i], kHostFill) << "byte " << i << " after the field";
        }
        // The words are written all the same.
        for (const DescriptorWord& w : kDescriptorWords) {
            EXPECT_EQ(ReadWord(Bytes(), w.offset), w.value) << "word at " << w.offset;
        }
    }
}

// The native LoadStringA behaves as the plug-in relies on: cut, terminated,
// nothing written past the capacity, an unknown ID gives an empty text.
TEST(LoadStringStandIn, CutsTerminatesAndStaysInsideTheBuffer) {
    struct Case {
        UINT id;
        int capacity;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {101, 20, "Quorvandine", 11}, {101, 12, "Quorvandine", 11},
        {101, 11, "Quorvandin", 10},  {101, 1, "", 0},
        {102, 25, "Stretch", 7},      {999, 8, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " into " + std::to_string(c.capacity));
        GuardedBuffer buffer(static_cast<size_t>(c.capacity));
        std::memset(buffer.data(), kHostFill, buffer.size());
        char* text = reinterpret_cast<char*>(buffer.data());
        EXPECT_EQ(LoadStringA(nullptr, c.id, text, c.capacity), c.result);
        EXPECT_STREQ(text, c.expected);
    }
    char untouched = 'x';
    EXPECT_EQ(LoadStringA(nullptr, 101, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

// The module entry keeps the handle on process attach only and never refuses.
TEST(ModuleEntry, KeepsTheHandleOnProcessAttachOnlyAndReturnsOne) {
    const HINSTANCE saved = g_hInstance;
    struct Case {
        DWORD reason;
        bool stores;
    };
    const Case cases[] = {{DLL_PROCESS_DETACH, false},
                          {DLL_PROCESS_ATTACH, true},
                          {DLL_THREAD_ATTACH, false},
                          {DLL_THREAD_DETACH, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("reason " + std::to_string(c.reason));
        g_hInstance = Handle(0x1000);
        EXPECT_EQ(DllMain(Handle(0x2000), c.reason, Handle(0x3000)), 1);
        EXPECT_EQ(g_hInstance, c.stores ? Handle(0x2000) : Handle(0x1000));
    }
    g_hInstance = saved;
}

}  // namespace
