// Hostile inputs that once broke the engine (tests/crashers/NAME) and the seed inputs of the fuzz
// targets (fuzz/seeds/NAME), each run through the fuzz entry NAME. A fault here fails the whole run: the
// sanitizer build reports it, the release build crashes or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzEntry.h"

namespace {

namespace fs = std::filesystem;

struct Input {
    std::string entry;
    fs::path path;
};

// The files of every folder of root, by folder name; sorted so that runs are the same.
std::vector<Input> inputsUnder(const fs::path& root) {
    std::vector<Input> inputs;
    std::error_code error;
    for (const fs::directory_entry& folder : fs::directory_iterator(root, error)) {
        if (!folder.is_directory()) continue;
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path()))
            if (file.is_regular_file()) inputs.push_back({folder.path().filename().string(), file.path()});
    }
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
    return inputs;
}

const fs::path sourceRoot = fs::path(QM_TEST_DATA_DIR).parent_path().parent_path();

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class EntryInput : public testing::TestWithParam<Input> {};

TEST_P(EntryInput, RunsClean) {
    const Input& input = GetParam();
    const fuzzentry::Entry* entry = fuzzentry::find(input.entry);
    ASSERT_NE(entry, nullptr) << "no fuzz entry named " << input.entry << " for " << input.path;
    fuzzentry::setUp();
    const std::string bytes = readBytes(input.path);
    entry->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string caseName(const testing::TestParamInfo<Input>& info) {
    std::string name = info.param.entry + "_" + info.param.path.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Crashers, EntryInput, testing::ValuesIn(inputsUnder(sourceRoot / "tests" / "crashers")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Seeds, EntryInput, testing::ValuesIn(inputsUnder(sourceRoot / "fuzz" / "seeds")), caseName);

// Every target has seeds, and every folder names an entry.
TEST(FuzzEntries, EveryEntryHasSeedsAndEveryFolderAnEntry) {
    const std::vector<Input> seeds = inputsUnder(sourceRoot / "fuzz" / "seeds");
    for (const fuzzentry::Entry* e = fuzzentry::begin(); e != fuzzentry::end(); ++e)
        EXPECT_TRUE(std::any_of(seeds.begin(), seeds.end(), [&](const Input& s) { return s.entry == e->name; }))
            << "no seeds for " << e->name;
    for (const fs::path& root : {sourceRoot / "fuzz" / "seeds", sourceRoot / "tests" / "crashers"})
        for (const Input& input : inputsUnder(root)) EXPECT_NE(fuzzentry::find(input.entry), nullptr) << input.path;
}

}  // namespace
