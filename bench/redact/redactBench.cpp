// Masking of secrets over texts that once took time growing with the square
// of their size: each should take time in proportion to its size, so that a
// text 4 times as long takes 4 times as long, and the rate stays flat. And
// what masking costs each write of the error state.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/openstackErrorHandler.h"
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

// Every text written to the error state is masked there: what one write of
// a compute fault costs, from its usual size to the most a message keeps.
void BM_ErrorStateWrite(benchmark::State& state) {
    const std::string fault =
        "Volume attach failed: {'driver_volume_type': 'iscsi', 'data': {'target_iqn': 'iqn.2010-10.org.openstack:v1', "
        "'auth_method': 'CHAP', 'auth_username': 'u', 'auth_password': 'p'}} ";
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += fault;
    TQOpenStackErrorState errorState;
    TQOpenStackErrorHandler handler(&errorState);
    for (auto _ : state) handler.SetErrorMessage(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ErrorStateWrite)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
