// The shell blocks of the README, of the guides beside the manual (doc/*.md)
// and of the manual, each found by the mark on the line right before it, so
// that the tests run them as printed: in the README and the guides
// `<!-- README test: NAME -->` before a fenced block, in the manual
// `.\" README test: NAME` before a `.Bd -literal` example.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace guide {

/// The mark of a README or guide block that a test runs, written `"NAME"_mark` in
/// the test that runs the block, the one way to get a block: the marks
/// test finds each such literal in the tests' sources, so that a block
/// whose test is gone fails.
struct Mark {
  std::string_view name;
};

namespace literals {
consteval Mark operator""_mark(const char* name, std::size_t size) { return Mark{std::string_view(name, size)}; }
}  // namespace literals

/// One code block of a document: the document, relative to the source, the
/// shell it is for (a fence's language; "sh" for the manual's), the mark
/// before it, if any, and its text as a shell reads it.
struct Block {
  std::filesystem::path document;
  std::string shell;
  std::optional<std::string> mark;
  std::string text;
};

inline std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::istringstream text(support::read_file(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

/// The name in `line` if it is a mark of the form `opening NAME closing`.
inline std::optional<std::string> mark_in(std::string_view line, std::string_view opening, std::string_view closing) {
  if (!line.starts_with(opening) || !line.ends_with(closing) || line.size() < opening.size() + closing.size()) {
    return std::nullopt;
  }
  return std::string(line.substr(opening.size(), line.size() - opening.size() - closing.size()));
}

inline const std::filesystem::path source_dir = SECRET_ASKPASS_SOURCE_DIR;

/// The documents whose fenced blocks the tests run: the README, then each
/// guide in doc/, so that a new guide's blocks can't escape the marks test.
inline std::vector<std::filesystem::path> documents() {
  std::vector<std::filesystem::path> guides;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(source_dir / "doc")) {
    if (entry.path().extension() == ".md") {
      guides.push_back(std::filesystem::path("doc") / entry.path().filename());
    }
  }
  std::sort(guides.begin(), guides.end());
  guides.insert(guides.begin(), "README.md");
  return guides;
}

/// The fenced blocks of `document`, in order; `stray_marks` gets each mark
/// that no block follows, after the document's name.
inline std::vector<Block> fenced_blocks(const std::filesystem::path& document, std::vector<std::string>& stray_marks) {
  const std::vector<std::string> lines = lines_of(source_dir / document);
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string> mark = mark_in(lines[i], "<!-- README test: ", " -->");
    if (mark && (i + 1 == lines.size() || !lines[i + 1].starts_with("```"))) {
      stray_marks.push_back(document.string() + ": " + *mark);
    }
    if (!lines[i].starts_with("```")) {
      continue;
    }
    Block block{document, lines[i].substr(3),
                i > 0 ? mark_in(lines[i - 1], "<!-- README test: ", " -->") : std::nullopt, ""};
    for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) {
      block.text += lines[i] + "\n";
    }
    blocks.push_back(block);
  }
  return blocks;
}

/// The fenced blocks of the README and of each guide, in order.
inline std::vector<Block> readme_blocks(std::vector<std::string>& stray_marks) {
  std::vector<Block> blocks;
  for (const std::filesystem::path& document : documents()) {
    const std::vector<Block> more = fenced_blocks(document, stray_marks);
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  return blocks;
}

/// `line` of the manual with mdoc's `\e` made a backslash again.
inline std::string unescaped(std::string_view line) {
  std::string text;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line.substr(at, 2) == "\\e") {
      text += '\\';
      ++at;
    } else {
      text += line[at];
    }
  }
  return text;
}

/// The manual's examples of commands, the `.Bd -literal` displays whose
/// lines start with the prompt `$ `, each with the prompts (`$ ` and the
/// continuation's `> `) taken off and mdoc's `\e` made a backslash again;
/// `stray_marks` gets each mark that no display follows.
inline std::vector<Block> manual_blocks(std::vector<std::string>& stray_marks) {
  const std::vector<std::string> lines = lines_of(source_dir / "doc/secret-askpass.1");
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string> mark = mark_in(lines[i], ".\\\" README test: ", "");
    if (mark && (i + 1 == lines.size() || !lines[i + 1].starts_with(".Bd -literal"))) {
      stray_marks.push_back(*mark);
    }
    if (!lines[i].starts_with(".Bd -literal") || i + 1 == lines.size() || !lines[i + 1].starts_with("$ ")) {
      continue;
    }
    Block block{"doc/secret-askpass.1", "sh", i > 0 ? mark_in(lines[i - 1], ".\\\" README test: ", "") : std::nullopt,
                ""};
    for (++i; i < lines.size() && !lines[i].starts_with(".Ed"); ++i) {
      const std::string_view line = lines[i];
      block.text += unescaped(line.starts_with("$ ") || line.starts_with("> ") ? line.substr(2) : line) + "\n";
    }
    blocks.push_back(block);
  }
  return blocks;
}

/// `text` with each line continued by a backslash joined to the next by one
/// space: how two documents that break a long command differently compare.
inline std::string joined(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      while (!result.empty() && result.back() == ' ') {
        result.pop_back();
      }
      result += ' ';
      for (i += 2; i < text.size() && text[i] == ' '; ++i) {
      }
      --i;
    } else {
      result += text[i];
    }
  }
  return result;
}

/// The block of the README or of a guide marked `mark`, or nothing if there
/// is none.
inline std::optional<std::string> readme_block(Mark mark) {
  std::vector<std::string> stray_marks;
  for (const Block& block : readme_blocks(stray_marks)) {
    if (block.mark == mark.name) {
      return block.text;
    }
  }
  return std::nullopt;
}

/// What a test says when no block is marked `mark`: the mark, and where it
/// looked.
inline std::string missing(Mark mark) {
  std::string looked;
  for (const std::filesystem::path& document : documents()) {
    looked += (looked.empty() ? "" : ", ") + document.string();
  }
  return "no code block marked \"README test: " + std::string(mark.name) + "\" in " + looked;
}

}  // namespace guide
