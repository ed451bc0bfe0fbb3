// Decrypting 4 MB of stream data with RC4 and AES-128 (CBC), through the decrypting stream's bulk read.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/stream/DecryptingStream.h"
#include "engine/stream/MemorySourceStream.h"

// Both benchmarks come here with their cipher and read the same 4 MB through a DecryptingStream in
// 4096-byte blocks, adding up the sizes until a read returns nothing. The streams are made anew in
// each iteration, so every pass starts at the first byte with fresh cipher state.
static void decrypt(benchmark::State& state, CipherKind cipher) {
    std::vector<char> data(4 << 20);
    // The conversion to char keeps bits 24 to 31 of the product, which spreads the index into
    // varied bytes that are the same on every run.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 2654435761u >> 24);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char buffer[4096];
    for (auto _ : state) {
        PdfObject none;
        none.initNull();
        auto* source = new MemorySourceStream(data.data(), 0, int64_t(data.size()), &none);
        DecryptingStream stream(source, key, cipher, 16, 12, 0);
        stream.reset();
        int64_t total = 0;
        for (int n; (n = stream.readBlock(buffer, sizeof buffer)) > 0;) total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

static void BM_DecryptRc4(benchmark::State& state) { decrypt(state, CipherKind::RC4); }
static void BM_DecryptAes128(benchmark::State& state) { decrypt(state, CipherKind::AES128); }
BENCHMARK(BM_DecryptRc4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptAes128)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
