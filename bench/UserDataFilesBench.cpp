// Storing attached files through the item store against plain file work.
// Ours: 2,000 distinct 1 MiB files stored with
// addFileWithPathDeleteSourceOnProgressFileIDToQuit (copied, not moved) in
// one update runner, whose commit syncs every copied file. The anchor: the
// same files copied with std::filesystem::copy_file and hashed with
// OpenSSL's SHA-1, each copy synced and the folder synced once, as the
// store's commit does. A second anchor leaves the syncing out, to show what
// durability costs. Every pass starts from the same empty store and an
// empty target folder.
//
//   build/bench/bench/bench_UserDataFilesBench
//   TERVIO_BENCH_ROUNDS=5 TERVIO_BENCH_FILES=500 build/bench/bench/bench_UserDataFilesBench

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 1 << 20;

struct Scene {
    std::vector<std::string> files;
    std::string emptyStore; // a copy of a fresh store's database file
    std::string anchorFolder;
};

// Distinct contents: every file has its own random bytes.
std::vector<std::string> makeFiles(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    std::mt19937_64 random(42);
    std::vector<uint64_t> words(kFileSize / sizeof(uint64_t));
    for (int i = 0; i < count; ++i) {
        for (auto& word : words)
            word = random();
        std::string path = KSFormat("%@/photo-%d.jpg", folder, i);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), std::streamsize(kFileSize));
        files.push_back(path);
    }
    return files;
}

// ---- Our side

void storeFiles(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(TRUserDataDAO::extendFolderPath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath(),
                  fs::copy_options::overwrite_existing);
    bool open = UserDataBenchOpenStore();
    state.ResumeTiming();
    if (!open) {
        state.SkipWithError("no store");
        return;
    }
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        for (const auto& path : scene.files) {
            uint64_t fileID = 0;
            if (!dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(path, false, {}, &fileID,
                                                                       nullptr, e))
                return false;
        }
        return true;
    });
    if (!ok)
        state.SkipWithError(error.description().c_str());
}

// ---- The anchor

std::string sha1Hex(const std::string& path) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    std::vector<char> buffer(1 << 16);
    std::ifstream in(path, std::ios::binary);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        EVP_DigestUpdate(context, buffer.data(), size_t(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += KSFormat("%2x", unsigned(digest[i]));
    return text;
}

bool syncPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void copyAndHash(const Scene& scene, bool sync, benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(scene.anchorFolder);
    fs::create_directories(scene.anchorFolder);
    state.ResumeTiming();
    bool ok = true;
    size_t hashed = 0;
    for (size_t i = 0; i < scene.files.size(); ++i) {
        hashed += sha1Hex(scene.files[i]).size();
        std::string target = KSFormat("%@/%lu.jpg", scene.anchorFolder, uint64_t(10001 + i));
        ok &= fs::copy_file(scene.files[i], target);
        if (sync)
            ok &= syncPath(target);
    }
    if (sync)
        ok &= syncPath(scene.anchorFolder);
    benchmark::DoNotOptimize(hashed);
    if (!ok)
        state.SkipWithError("copy failed");
}

// Our rows must hold what the anchor computes: one row per file, each with
// the anchor's digest text.
bool sameDigests(const Scene& scene) {
    bool same = true;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        same = db.queryUnsignedIntegerWithDefaultValueSql(0, "SELECT COUNT(*) FROM t_file") ==
               scene.files.size();
        for (size_t i = 0; same && i < scene.files.size(); i += 97)
            same = db.queryString("SELECT sha1 FROM t_file WHERE id = ?", uint64_t(10001 + i)) ==
                   sha1Hex(scene.files[i]);
    });
    return same;
}

} // namespace

int main(int argc, char** argv) {
    std::string home = UserDataBenchMakeHome();
    if (home.empty())
        return 1;
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds(3);

    Scene scene;
    scene.files = makeFiles(home + "/sources", UserDataBenchEnvCount("TERVIO_BENCH_FILES", 2000));
    scene.anchorFolder = home + "/anchor";
    if (!UserDataBenchOpenStore())
        return 1;
    TRUserDataDAO::destorySharedDAO();
    scene.emptyStore = home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyStore);

    std::vector<BenchSide> sides = {
        {"BM_StoreAddFiles",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 storeFiles(scene, s);
         }},
        {"BM_CopySyncAndHash",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 copyAndHash(scene, true, s);
         }},
        {"BM_CopyAndHash",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 copyAndHash(scene, false, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    bool same = sameDigests(scene);
    std::string count = KSFormat("%lu distinct 1 MiB files", uint64_t(scene.files.size()));
    PrintWholePassRatio(medians, count + " stored in one update runner, against synced copies",
                        rounds, "BM_StoreAddFiles", "BM_CopySyncAndHash", 1.3);
    PrintWholePassRatio(medians, count + " stored, against copies left unsynced", rounds,
                        "BM_StoreAddFiles", "BM_CopyAndHash", 1.3);
    std::printf("  stored digests %s the anchor's\n", same ? "equal" : "DIFFER from");
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(home);
    return same ? 0 : 1;
}
