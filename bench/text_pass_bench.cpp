// The text pass alone: the UTF-8 check and the line-end unification that
// run between reading the secret and writing it, on inputs of 16 MiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "utf8_text.hpp"

namespace {

constexpr std::size_t input_size = std::size_t{16} * 1024 * 1024;

// `line` repeated to about input_size bytes, whole lines only.
std::string repeated(std::string_view line) {
  std::string text;
  text.reserve(input_size);
  while (text.size() + line.size() <= input_size) {
    text += line;
  }
  return text;
}

void text_pass(benchmark::State& state, std::string_view line) {
  const std::string input = repeated(line);
  std::string work = input;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop form
    // unify_line_ends works in place: each round starts from the input again.
    state.PauseTiming();
    std::memcpy(work.data(), input.data(), input.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(utf8_text::find_invalid_utf8(work));
    benchmark::DoNotOptimize(utf8_text::unify_line_ends(work.data(), work.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK_CAPTURE(text_pass, ascii_lf, std::string_view("correct horse battery staple 0123456789 abcdefghijklmnop\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_pass, multilingual_crlf,
                  std::string_view("Gr\xC3\xBC\xC3\x9F"
                                   "e, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, "
                                   "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C, \xF0\x9F\x98\x80\r\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_pass, short_crlf_lines, std::string_view("ab\r\n"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
