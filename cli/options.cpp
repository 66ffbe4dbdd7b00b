#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: zembrel-scan [OPTION]... [FILE]...\n"
    "List the file names with a three-letter extension embedded in each FILE.\n"
    "With no FILE, or when FILE is -, read standard input; with -r or -R and\n"
    "no FILE, walk the working directory.\n"
    "\n"
    "Output:\n"
    "      --names     print only the distinct names, one per line, in the order found\n"
    "      --null      with --names, end each name (and file name) with a NUL byte\n"
    "                  instead of a newline (a colon)\n"
    "      --json      print JSON Lines: an object per distinct name, in the order\n"
    "                  found, then a summary object per FILE:\n"
    "                    {\"type\":\"name\",\"path\":P,\"name\":N,\"offset\":O}\n"
    "                    {\"type\":\"summary\",\"path\":P,\"count\":C,\"bytes\":B,\n"
    "                     \"complete\":true|false[,\"error\":E]}\n"
    "                  a path that is not UTF-8 also gets \"path_base64\", each\n"
    "                  name object gets \"encoding\" with --wide, and those of a\n"
    "                  PE image (.exe, .dll) get \"section\" and \"kind\"\n"
    "      --sha256    with --json, add \"sha256\":H to the summary of each file\n"
    "                  read whole: the SHA-256 of its bytes, taken in the same pass\n"
    "  -H, --with-filename  with --names, print FILE: before each name\n"
    "  -h, --no-filename    with --names, never print it (the default for one FILE)\n"
    "\n"
    "Search:\n"
    "      --wide      also find names written as UTF-16LE (each character followed\n"
    "                  by a zero byte), as Windows programs keep many file names\n"
    "      --name-bytes=CHARS  also allow the bytes in CHARS before a name's dot,\n"
    "                  e.g. '-+' for libstdc++-6.dll (printable ASCII, not the dot)\n"
    "  -r, --recursive  scan every regular file under each directory FILE; symbolic\n"
    "                  links inside the directories are not followed\n"
    "  -R, --dereference-recursive  likewise, following all symbolic links\n"
    "  -j, --jobs=N    scan up to N files at a time (1 to 1024; default: one per\n"
    "                  processor, at most 8); the output is the same, in the\n"
    "                  same order\n"
    "      --include=GLOB  scan only files whose base name matches GLOB (a FILE\n"
    "                  operand: whose name or a part of it after a / matches)\n"
    "      --exclude=GLOB  skip files whose base name matches GLOB, likewise; of\n"
    "                  several --include and --exclude, the last that matches wins\n"
    "      --exclude-dir=GLOB  skip directories whose base name matches GLOB\n"
    "      --max-filesize=SIZE  skip files larger than SIZE bytes found in a walk\n"
    "                  (suffix K, M or G for KiB, MiB, GiB)\n"
    "      --label=NAME  show standard input as NAME\n"
    "\n"
    "Dependencies of Windows programs:\n"
    "      --deps      list the modules (DLLs) each FILE needs, and theirs, in turn:\n"
    "                  its imports, delay imports and the module names among its\n"
    "                  strings, each line NAME => PATH, => system [PATH],\n"
    "                  => api set or => not found; with --names, only the paths\n"
    "                  found, once each; with --json, an object per edge:\n"
    "                    {\"type\":\"dep\",\"path\":P,\"from\":F,\"name\":N,\n"
    "                     \"kind\":\"import\"|\"delay\"|\"string\",\n"
    "                     \"status\":\"found\"|\"system\"|\"api-set\"|\"missing\"\n"
    "                     [,\"resolved\":R]}\n"
    "                  then {\"type\":\"summary\",\"path\":P,\"modules\":C,\"missing\":X,\n"
    "                  \"complete\":true|false[,\"error\":E]}\n"
    "      --tree      with --deps, print each closure as an indented tree\n"
    "      --dot       with --deps, print the closures as a Graphviz graph\n"
    "      --search=DIR  with --deps, look for modules in DIR after the FILE's\n"
    "                  folder (may be repeated; searched in the order given)\n"
    "      --windows=DIR  with --deps, use DIR as the Windows folder: its system32\n"
    "                  (syswow64 for x86 modules), then DIR, after the --search\n"
    "                  folders; on Windows the system's own folders by default\n"
    "      --deps-system  with --deps, also read the modules found in the system\n"
    "                  folders and list what they need\n"
    "\n"
    "Archives:\n"
    "  -z, --archives  after each FILE, scan each member of it when it is an archive\n"
    "                  (zip, 7z, cab, rar, tar, cpio, ar, iso9660, xar, lha, rpm)\n"
    "                  or a compressed stream (gzip, bzip2, xz, lzma, zstd, lz4,\n"
    "                  compress), recognised by content, as ARCHIVE!/MEMBER,\n"
    "                  members of members too; --json adds \"members\":[...]\n"
    "      --max-depth=N  open archives down to N levels of nesting (default 8)\n"
    "      --max-member=SIZE  end a member that expands past SIZE at more than 100\n"
    "                  times its compressed size (default 512M)\n"
    "      --max-total=SIZE  end an archive whose members expand past SIZE and past\n"
    "                  100 times its own size (default 1G)\n"
    "                  SIZE is bytes, or with K, M or G as for --max-filesize; 0 lifts\n"
    "                  a limit\n"
    "\n"
    "      --help      display this help and exit\n"
    "      --version   output version information and exit\n"
    "\n"
    "Exit status is 0 if a name was found, 1 if none was, and 2 if a FILE\n"
    "could not be scanned completely or the command line was wrong. With\n"
    "--deps it is 0 if every import of the closures was found, is a system\n"
    "module or an API set, 1 if an import is missing (delay and string names\n"
    "never count), and 2 if a module could not be read or is damaged.\n";

// The options and what each one does to the command line.
enum class Flag {
  Names, Null, Json, Wide, NameBytes, Recursive, Dereference, WithName, NoName, Jobs, Include,
  Exclude, ExcludeDir, MaxFilesize, Label, Sha256, Archives, MaxDepth, MaxMember, MaxTotal, Deps,
  DepsSystem, Tree, Dot, Search, Windows, Help, Version
};

// Returns true for the options that take an argument.
bool takesArgument(Flag flag) {
  switch (flag) {
    case Flag::NameBytes:
    case Flag::Jobs:
    case Flag::Include:
    case Flag::Exclude:
    case Flag::ExcludeDir:
    case Flag::MaxFilesize:
    case Flag::Label:
    case Flag::MaxDepth:
    case Flag::MaxMember:
    case Flag::MaxTotal:
    case Flag::Search:
    case Flag::Windows:
      return true;
    default:
      return false;
  }
}

struct LongOption {
  std::string_view name;
  Flag flag;
};

constexpr std::array<LongOption, 28> kLongOptions{{
    {"names", Flag::Names},
    {"null", Flag::Null},
    {"json", Flag::Json},
    {"wide", Flag::Wide},
    {"name-bytes", Flag::NameBytes},
    {"recursive", Flag::Recursive},
    {"dereference-recursive", Flag::Dereference},
    {"with-filename", Flag::WithName},
    {"no-filename", Flag::NoName},
    {"jobs", Flag::Jobs},
    {"include", Flag::Include},
    {"exclude", Flag::Exclude},
    {"exclude-dir", Flag::ExcludeDir},
    {"max-filesize", Flag::MaxFilesize},
    {"label", Flag::Label},
    {"sha256", Flag::Sha256},
    {"archives", Flag::Archives},
    {"max-depth", Flag::MaxDepth},
    {"max-member", Flag::MaxMember},
    {"max-total", Flag::MaxTotal},
    {"deps", Flag::Deps},
    {"deps-system", Flag::DepsSystem},
    {"tree", Flag::Tree},
    {"dot", Flag::Dot},
    {"search", Flag::Search},
    {"windows", Flag::Windows},
    {"help", Flag::Help},
    {"version", Flag::Version},
}};

struct ShortOption {
  char letter;
  Flag flag;
};

constexpr std::array<ShortOption, 6> kShortOptions{{
    {'r', Flag::Recursive},
    {'R', Flag::Dereference},
    {'H', Flag::WithName},
    {'h', Flag::NoName},
    {'j', Flag::Jobs},
    {'z', Flag::Archives},
}};

// Finds the long option `name` names, exactly or as the only option it
// abbreviates; sets `error` when there is none or more than one.
const LongOption* findLong(std::string_view arg, std::string* error) {
  const std::string_view name = arg.substr(2);
  const LongOption* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
    if (option.name.starts_with(name)) {
      found = &option;
      ++matches;
      candidates += " '--";
      candidates += option.name;
      candidates += '\'';
    }
  }
  if (matches == 1) return found;
  if (matches == 0) {
    *error = "unrecognized option '" + std::string(arg) + "'";
  } else {
    *error = "option '" + std::string(arg) + "' is ambiguous; possibilities:" + candidates;
  }
  return nullptr;
}

// Returns the number of jobs `text` asks for: 1 to 1024.
std::optional<unsigned> jobCount(std::string_view text) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 1024) {
    return std::nullopt;
  }
  return n;
}

// Returns the first byte of `chars` that may not be added to the NameBytes,
// as the message shows it: itself when printable, else its value in hex.
std::optional<std::string> refusedNameByte(std::string_view chars) {
  static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  for (const char c : chars) {
    const auto b = static_cast<unsigned char>(c);
    if (scan::isAllowedExtraNameByte(b)) continue;
    if (b >= 0x20 && b < 0x7F) return std::string(1, c);
    return std::string{'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 0xF]};
  }
  return std::nullopt;
}

// Returns the size `text` gives: a number of bytes, or of KiB, MiB or GiB
// with the suffix K, M or G, as ripgrep reads --max-filesize.
std::optional<std::uint64_t> fileSize(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': unit = 1ull << 10; break;
      case 'M': unit = 1ull << 20; break;
      case 'G': unit = 1ull << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      n > UINT64_MAX / unit) {
    return std::nullopt;
  }
  return n * unit;
}

// Returns the nesting depth `text` asks for; 0 lifts the limit.
std::optional<unsigned> depthCount(std::string_view text) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Returns the output an output option asks for.
Options::Output outputOf(Flag flag) {
  switch (flag) {
    case Flag::Json: return Options::Output::Json;
    case Flag::Tree: return Options::Output::Tree;
    case Flag::Dot: return Options::Output::Dot;
    default: return Options::Output::Names;
  }
}

// Returns the option that asks for `output`.
std::string_view outputOption(Options::Output output) {
  switch (output) {
    case Options::Output::Names: return "--names";
    case Options::Output::Json: return "--json";
    case Options::Output::Tree: return "--tree";
    case Options::Output::Dot: return "--dot";
    case Options::Output::Report: break;
  }
  return "";
}

// Applies `flag`, with its `argument` if it takes one; returns false when the
// program is to stop at it.
bool apply(Flag flag, std::string_view argument, Parsed& parsed) {
  Options& options = parsed.options;
  switch (flag) {
    case Flag::Jobs:
      if (const std::optional<unsigned> n = jobCount(argument)) {
        options.jobs = *n;
        return true;
      }
      parsed.action = Parsed::Action::Error;
      parsed.error = "invalid number of jobs: '" + std::string(argument) + "'";
      return false;
    case Flag::Include:
    case Flag::Exclude:
      options.filter.fileRules.push_back({flag == Flag::Include, std::string(argument)});
      return true;
    case Flag::ExcludeDir:
      options.filter.excludedDirs.emplace_back(argument);
      return true;
    case Flag::MaxFilesize:
      if (const std::optional<std::uint64_t> size = fileSize(argument)) {
        options.filter.maxFileSize = *size;
        return true;
      }
      parsed.action = Parsed::Action::Error;
      parsed.error = "invalid file size: '" + std::string(argument) + "'";
      return false;
    case Flag::Label:
      options.label = argument;
      return true;
    case Flag::Sha256:
      options.scan.sha256 = true;
      return true;
    case Flag::Archives:
      if (!scan::ArchivesSupported()) {
        parsed.action = Parsed::Action::Error;
        parsed.error = "option '--archives' (-z) is supported on Linux only";
        return false;
      }
      options.archives = true;
      return true;
    case Flag::MaxDepth:
      if (const std::optional<unsigned> n = depthCount(argument)) {
        options.limits.maxDepth = *n;
        return true;
      }
      parsed.action = Parsed::Action::Error;
      parsed.error = "invalid nesting depth: '" + std::string(argument) + "'";
      return false;
    case Flag::MaxMember:
    case Flag::MaxTotal:
      if (const std::optional<std::uint64_t> n = fileSize(argument)) {
        (flag == Flag::MaxMember ? options.limits.maxMember : options.limits.maxTotal) = *n;
        return true;
      }
      parsed.action = Parsed::Action::Error;
      parsed.error = "invalid size: '" + std::string(argument) + "'";
      return false;
    case Flag::Names:
    case Flag::Json:
    case Flag::Tree:
    case Flag::Dot: {
      const Options::Output output = outputOf(flag);
      if (options.output != Options::Output::Report && options.output != output) {
        parsed.action = Parsed::Action::Error;
        // Named in one order, whichever came first.
        const Options::Output first = std::min(options.output, output);
        const Options::Output second = std::max(options.output, output);
        parsed.error = std::string(outputOption(first)) + " and " +
                       std::string(outputOption(second)) + " cannot be used together";
        return false;
      }
      options.output = output;
      return true;
    }
    case Flag::Deps:
      options.deps = true;
      return true;
    case Flag::DepsSystem:
      options.depsSystem = true;
      return true;
    case Flag::Search:
    case Flag::Windows:
      if (argument.empty()) {
        parsed.action = Parsed::Action::Error;
        parsed.error = std::string(flag == Flag::Search ? "--search" : "--windows") +
                       " needs a folder";
        return false;
      }
      if (flag == Flag::Search) {
        options.searchFolders.emplace_back(argument);
      } else {
        options.windowsFolder = argument;
      }
      return true;
    case Flag::Null:
      options.nullTerminated = true;
      return true;
    case Flag::Wide:
      options.scan.wide = true;
      return true;
    case Flag::NameBytes:
      // Each use adds to the bytes of the ones before.
      if (const std::optional<std::string> refused = refusedNameByte(argument)) {
        parsed.action = Parsed::Action::Error;
        parsed.error = "invalid name byte '" + *refused +
                       "' in --name-bytes (only ASCII ! to ~ other than the dot)";
        return false;
      }
      options.scan.nameBytes += argument;
      return true;
    case Flag::Recursive:
      options.recursion = Options::Recursion::Recursive;
      return true;
    case Flag::Dereference:
      options.recursion = Options::Recursion::Dereference;
      return true;
    case Flag::WithName:
      options.fileNames = Options::FileNames::Always;
      return true;
    case Flag::NoName:
      options.fileNames = Options::FileNames::Never;
      return true;
    case Flag::Help:
      parsed.action = Parsed::Action::Help;
      return false;
    case Flag::Version:
      parsed.action = Parsed::Action::Version;
      return false;
  }
  return true;
}

Parsed fail(std::string error) {
  Parsed parsed;
  parsed.action = Parsed::Action::Error;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

Parsed parseOptions(const std::vector<std::string_view>& args) {
  Parsed parsed;
  Options& options = parsed.options;
  bool endOfOptions = false;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string_view arg = args[index];
    // Operands: anything after "--", "-" itself and what does not start with
    // a dash; they may come before options, as GNU tools allow.
    if (endOfOptions || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    if (arg.starts_with("--")) {
      std::string error;
      const std::string_view name = arg.substr(0, arg.find('='));
      const LongOption* option = findLong(name, &error);
      if (option == nullptr) return fail(std::move(error));
      const std::string longName = "--" + std::string(option->name);
      std::string_view argument;
      if (!takesArgument(option->flag)) {
        if (name.size() != arg.size()) {
          return fail("option '" + longName + "' doesn't allow an argument");
        }
      } else if (name.size() != arg.size()) {
        argument = arg.substr(name.size() + 1);
      } else if (index + 1 < args.size()) {
        argument = args[++index];
      } else {
        return fail("option '" + longName + "' requires an argument");
      }
      if (!apply(option->flag, argument, parsed)) break;
      continue;
    }
    // A cluster of short options, such as -rH; an option that takes an
    // argument ends it, with the rest of the cluster or the next word.
    bool stop = false;
    for (std::size_t at = 1; at < arg.size() && !stop; ++at) {
      const char letter = arg[at];
      const ShortOption* option = nullptr;
      for (const ShortOption& candidate : kShortOptions) {
        if (candidate.letter == letter) option = &candidate;
      }
      if (option == nullptr) return fail("invalid option -- '" + std::string(1, letter) + "'");
      std::string_view argument;
      if (takesArgument(option->flag)) {
        if (at + 1 < arg.size()) {
          argument = arg.substr(at + 1);
        } else if (index + 1 < args.size()) {
          argument = args[++index];
        } else {
          return fail("option requires an argument -- '" + std::string(1, letter) + "'");
        }
        at = arg.size();
      }
      stop = !apply(option->flag, argument, parsed);
    }
    if (stop) break;
  }
  if (parsed.action != Parsed::Action::Scan) return parsed;
  if (options.nullTerminated && options.output != Options::Output::Names) {
    return fail("--null works only with --names");
  }
  if (options.scan.sha256 && options.output != Options::Output::Json) {
    return fail("--sha256 works only with --json");
  }
  if (!options.deps) {
    if (options.output == Options::Output::Tree || options.output == Options::Output::Dot) {
      return fail(std::string(outputOption(options.output)) + " works only with --deps");
    }
    if (options.depsSystem) return fail("--deps-system works only with --deps");
    if (!options.searchFolders.empty()) return fail("--search works only with --deps");
    if (!options.windowsFolder.empty()) return fail("--windows works only with --deps");
  } else {
    if (options.archives) return fail("--deps and --archives (-z) cannot be used together");
    if (options.scan.sha256) return fail("--deps and --sha256 cannot be used together");
  }
  // JSON name records of PE images say where each name comes from; --deps
  // reads the images itself.
  options.scan.peImage = options.output == Options::Output::Json && !options.deps;
  // As grep -r: a walk with no FILE walks the working directory.
  if (options.files.empty()) {
    options.files.emplace_back(options.recursion == Options::Recursion::None ? "-" : ".");
  }
  return parsed;
}

std::string_view usageText() { return kUsage; }

}  // namespace cli
