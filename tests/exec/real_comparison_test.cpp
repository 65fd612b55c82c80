// Comparisons with a REAL side against an exact model: generated programs compare REAL
// variables, literals, array elements, REAL sums, words, word sums and function results
// in every place a comparison can stand (a condition, an INTEGER, BOOLEAN or REAL target,
// an index, an INTEGER or REAL argument, a function's result with REAL parameters), run
// on comemu, and every stored result is checked. The model: a REAL is its 16.16
// doubleword, a word side is the REAL of its 16-bit value (the value times 65536), and the
// two are compared as signed 32-bit numbers. A REAL sum adds the doublewords; a word in it
// is sign-extended but not scaled.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "comemu.h"
#include "exec_support.h"

namespace {

// The parts one after the other.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// A small linear congruential generator, so that the programs are the same everywhere.
struct Rng {
  std::uint32_t state;
  std::uint32_t next(std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

// REAL values as sixteenths: every pair of signs, equal floors, equal values, whole numbers
// that meet the words below, and the ends of the range.
const std::int32_t sixteenths[] = {-524287, -2048, -44, -40, -36, -32, -12, -8, -4, 0,    4,     8,
                                   12,      16,    20,  24,  32,  36,  40,  44, 48, 2040, 524284};
const std::int16_t words[] = {-32767, -3, -2, -1, 0, 1, 2, 3, 127, 32767};

// The literal of n sixteenths, without a sign: every sixteenth has four exact decimals.
std::string literal(std::int32_t n) {
  std::uint32_t m = n < 0 ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
  std::string fraction = std::to_string(10000 + (m % 16) * 625).substr(1);
  return cat({std::to_string(m / 16), ".", fraction});
}

// The literal of n sixteenths with its prefix minus, as a source writes it.
std::string signedLiteral(std::int32_t n) {
  std::string text = n < 0 ? "-" : "";
  return text += literal(n);
}
std::string signedWord(std::int16_t w) {
  std::string text = w < 0 ? "-" : "";
  return text += std::to_string(w < 0 ? -w : w);
}

std::int32_t raw(std::int32_t n) { return n * 4096; }  // n sixteenths as 16.16
// A 32-bit result as the machine keeps it: the low 32 bits, signed.
std::int32_t wrapped(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::int32_t scaled(std::int32_t word) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(word) << 16); }

constexpr int realVariables = 6, wordVariables = 4;

struct Program {
  std::string declarations, setup, body;
  std::vector<std::int32_t> realValue;  // sixteenths of A0..A5 and of RA[1..4]
  std::vector<std::int16_t> wordValue;  // I0..I3
  struct Check {
    std::string what;  // the statement, for the failure message
    bool real;         // in Y (a REAL, 4 bytes) rather than X
    int index;         // 1-based element
    std::int32_t value;
  };
  std::vector<Check> checks;
};

// One side of a comparison: its text, whether it is a REAL, and its value (the doubleword
// of a REAL, the word otherwise).
struct Side {
  std::string text;
  bool real;
  std::int32_t value;
};

Side realSide(Rng& rng, const Program& p) {
  switch (rng.next(5)) {
    case 0: {
      std::int32_t n = sixteenths[rng.next(std::size(sixteenths))];
      return {signedLiteral(n), true, raw(n)};
    }
    case 1: {
      int k = static_cast<int>(rng.next(4));
      return {cat({"RA[", std::to_string(k + 1), "]"}), true, raw(p.realValue[realVariables + k])};
    }
    case 2: {  // a REAL sum: the doublewords added, a word not scaled
      int a = static_cast<int>(rng.next(realVariables)), b = static_cast<int>(rng.next(realVariables));
      if (rng.next(2)) {
        int i = static_cast<int>(rng.next(wordVariables));
        return {cat({"A", std::to_string(a), " - I", std::to_string(i)}), true,
                wrapped(static_cast<std::uint32_t>(raw(p.realValue[a])) - static_cast<std::uint32_t>(p.wordValue[i]))};
      }
      return {
          cat({"A", std::to_string(a), " + A", std::to_string(b)}), true,
          wrapped(static_cast<std::uint32_t>(raw(p.realValue[a])) + static_cast<std::uint32_t>(raw(p.realValue[b])))};
    }
    default: {
      int a = static_cast<int>(rng.next(realVariables));
      return {cat({"A", std::to_string(a)}), true, raw(p.realValue[a])};
    }
  }
}

Side wordSide(Rng& rng, const Program& p) {
  int i = static_cast<int>(rng.next(wordVariables));
  std::int16_t w = words[rng.next(std::size(words))];
  switch (rng.next(4)) {
    case 0:
      return {signedWord(w), false, w};
    case 1:  // a word sum wraps in 16 bits before it is scaled
      return {cat({"I", std::to_string(i), " + 1"}), false, static_cast<std::int16_t>(p.wordValue[i] + 1)};
    case 2:
      return {cat({"W(", std::to_string(w), ")"}), false, w};
    default:
      return {cat({"I", std::to_string(i)}), false, p.wordValue[i]};
  }
}

// A comparison with a REAL side (or, now and then, two word sides, which keep the 16-bit
// comparison) and its 0/1 value.
std::pair<std::string, int> comparison(Rng& rng, const Program& p, bool wordPairs) {
  int shape = static_cast<int>(rng.next(wordPairs ? 8 : 7));
  Side left = shape >= 5 ? wordSide(rng, p) : realSide(rng, p);
  Side right = (shape >= 3 && shape <= 4) || shape == 7 ? wordSide(rng, p) : realSide(rng, p);
  std::int32_t l = left.real || !right.real ? left.value : scaled(left.value);
  std::int32_t r = right.real || !left.real ? right.value : scaled(right.value);
  const char* ops[] = {"=", "<", ">"};
  int op = static_cast<int>(rng.next(3));
  bool result = op == 0 ? l == r : op == 1 ? l < r : l > r;
  return {cat({left.text, " ", ops[op], " ", right.text}), result ? 1 : 0};
}

Program generate(std::uint32_t seed, int count) {
  Rng rng{seed};
  Program p;
  std::string n = std::to_string(count);
  p.declarations =
      cat({"VAR X: ARRAY [1=", n, "] OF INTEGER; Y: ARRAY [1=", n, "] OF REAL; V: ARRAY [0=1] OF INTEGER;\n",
           "VAR G: INTEGER; B: BOOLEAN; RA: ARRAY [1=4] OF REAL; RG: REAL;\n"});
  for (int k = 0; k < realVariables; ++k) p.declarations += cat({"VAR A", std::to_string(k), ": REAL;\n"});
  for (int k = 0; k < wordVariables; ++k) p.declarations += cat({"VAR I", std::to_string(k), ": INTEGER;\n"});
  p.declarations +=
      "FUNCTION W(N: INTEGER); BEGIN W := N; END;\n"
      "PROCEDURE P(N: INTEGER); BEGIN G := N; END;\n"
      "PROCEDURE PR(Q: REAL); BEGIN RG := Q; END;\n"
      "FUNCTION LT(Q: REAL; S: REAL); BEGIN LT := Q < S; END;\n"
      "FUNCTION EQ(Q: REAL; S: REAL); BEGIN EQ := Q = S; END;\n"
      "FUNCTION GTW(Q: REAL; N: INTEGER); BEGIN GTW := Q > N; END;\n";
  p.setup = "V[0] := 10; V[1] := 20;\n";
  for (int k = 0; k < realVariables + 4; ++k) {
    std::int32_t v = sixteenths[rng.next(std::size(sixteenths))];
    p.realValue.push_back(v);
    std::string name =
        k < realVariables ? cat({"A", std::to_string(k)}) : cat({"RA[", std::to_string(k - realVariables + 1), "]"});
    p.setup += cat({name, " := ", signedLiteral(v), ";\n"});
  }
  for (int k = 0; k < wordVariables; ++k) {
    std::int16_t v = words[rng.next(std::size(words))];
    p.wordValue.push_back(v);
    p.setup += cat({"I", std::to_string(k), " := ", signedWord(v), ";\n"});
  }
  for (int i = 1; i <= count; ++i) {
    std::string x = cat({"X[", std::to_string(i), "]"});
    std::string statement;
    int context = static_cast<int>(rng.next(8));
    bool inY = false;
    std::int32_t expected = 0;
    if (context == 6) {  // a function's result from REAL parameters
      int a = static_cast<int>(rng.next(realVariables)), b = static_cast<int>(rng.next(realVariables));
      int w = static_cast<int>(rng.next(wordVariables));
      std::int32_t qa = raw(p.realValue[a]), qb = raw(p.realValue[b]);
      std::string args = cat({"(A", std::to_string(a), ", "});
      switch (rng.next(3)) {
        case 0:
          statement = cat({x, " := LT", args, "A", std::to_string(b), ");"});
          expected = qa < qb;
          break;
        case 1:
          statement = cat({x, " := EQ", args, "A", std::to_string(b), ");"});
          expected = qa == qb;
          break;
        default:
          statement = cat({x, " := GTW", args, "I", std::to_string(w), ");"});
          expected = qa > scaled(p.wordValue[static_cast<std::size_t>(w)]);
      }
    } else {
      auto [c, value] = comparison(rng, p, context != 3 && context != 7);
      expected = value;
      switch (context) {
        case 0:
          statement = cat({x, " := 0; IF ", c, " THEN ", x, " := 1;"});
          break;
        case 1:
          statement = cat({x, " := ", c, ";"});
          break;
        case 2:
          statement = cat({"B := ", c, "; ", x, " := B;"});
          break;
        case 3:
          statement = cat({"Y[", std::to_string(i), "] := ", c, ";"});
          inY = true;
          break;
        case 4:
          statement = cat({x, " := V[", c, "];"});
          expected = 10 + 10 * value;
          break;
        case 7:  // a REAL parameter: the result is the doubleword 0 or 1
          statement = cat({"PR(", c, "); Y[", std::to_string(i), "] := RG;"});
          inY = true;
          break;
        default:
          statement = cat({"P(", c, "); ", x, " := G;"});
      }
    }
    p.body += cat({statement, "\n"});
    p.checks.push_back({statement, inY, i, expected});
  }
  return p;
}

TEST(RealComparison, GeneratedProgramsCompareTheRealValues) {
  constexpr int programs = 40, comparisons = 120;
  int checked = 0;
  for (std::uint32_t seed = 1; seed <= programs; ++seed) {
    Program p = generate(seed, comparisons);
    std::string source = cat({p.declarations, "BEGIN\n", p.setup, p.body, "END.\n"});
    CompiledProgram compiled = compileProgram(source);
    ASSERT_TRUE(compiled.completed) << "seed " << seed << ":\n" << traceTail(compiled, 6);
    ComRunResult run = runComImage(compiled.image, ComRunOptions{});
    ASSERT_EQ(comStopName(run.stop), "exited") << "seed " << seed << ": " << run.message;
    std::optional<int> x = listedOffset(compiled.compiler.output, "X");
    std::optional<int> y = listedOffset(compiled.compiler.output, "Y");
    ASSERT_TRUE(x && y);
    for (const Program::Check& check : p.checks) {
      int n = check.real ? *y - (check.index - 1) * 4 : *x - (check.index - 1) * 2;
      EXPECT_EQ(frameValue(run, n, check.real ? 4 : 2), check.value) << "seed " << seed << ": " << check.what;
      ++checked;
    }
  }
  EXPECT_EQ(checked, programs * comparisons);
}

}  // namespace
