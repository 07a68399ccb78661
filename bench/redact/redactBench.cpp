// Masking of secrets over texts that once took time growing with the square
// of their size: each should take time in proportion to its size, so that a
// text 4 times as long takes 4 times as long, and the rate stays flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/redact.h"
#include "tests/support/redactionTexts.h"

namespace {

void BM_MaskAdversarialText(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(1));
    const std::vector<std::string> texts = tqtest::AdversarialRedactionTexts(size, R"({"password": "pw"})");
    const std::string& text = texts.at(static_cast<std::size_t>(state.range(0)));
    std::string label = text.substr(0, 16);
    for (char& c : label)
        if (c == '\n') c = ' ';
    state.SetLabel(label);
    for (auto _ : state) benchmark::DoNotOptimize(tq::redact::Secrets(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Texts(benchmark::internal::Benchmark* b) {
    const std::size_t count = tqtest::AdversarialRedactionTexts(1, "").size();
    for (std::size_t i = 0; i < count; ++i)
        for (int64_t size : {64 << 10, 256 << 10, 1 << 20}) b->Args({static_cast<int64_t>(i), size});
}

BENCHMARK(BM_MaskAdversarialText)->Apply(Texts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
