#include "expansion_budget.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "archive_format.h"

namespace scan {

namespace {

// Returns `bytes` as the largest whole unit (KiB, MiB, GiB) that holds it.
std::string sizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (unit < 4 && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + kUnits[unit];
}

}  // namespace

ExpansionBudget::ExpansionBudget(ExpansionBudget* outer, const ArchiveLimits& limits,
                                 std::uint64_t size, std::string name)
    // The chain is only ever spent from its innermost budget, which the walk
    // owns along with all the outer ones.
    : m_outer(const_cast<ExpansionBudget*>(outer)), m_name(std::move(name)) {
  if (limits.maxTotal != 0) {
    const std::uint64_t bySize =
        size > UINT64_MAX / kExpansionRatio ? UINT64_MAX : size * kExpansionRatio;
    m_budget = std::max(limits.maxTotal, bySize);
  }
}

bool ExpansionBudget::ended() const {
  for (const ExpansionBudget* level = this; level != nullptr; level = level->m_outer) {
    if (level->m_exceeded) return true;
  }
  return false;
}

std::optional<std::string> ExpansionBudget::spend(std::uint64_t bytes) {
  for (ExpansionBudget* level = this; level != nullptr; level = level->m_outer) {
    level->m_expanded += bytes;
    if (level->m_budget != 0 && level->m_expanded > level->m_budget) {
      level->m_exceeded = true;
      return "archive " + level->m_name + " ended: its members expanded past " +
             sizeText(level->m_budget) + " (--max-total raises the limit)";
    }
  }
  return std::nullopt;
}

BudgetedSource::BudgetedSource(ByteSource& member, const MemberList& list, ExpansionBudget& budget,
                               const ArchiveLimits& limits)
    : m_member(member), m_list(list), m_budget(budget), m_limits(limits) {}

BudgetedSource::Result BudgetedSource::read(void* buffer, std::size_t size) {
  Result read = m_member.read(buffer, size);
  if (read.status != Status::Data) return read;
  m_bytes += read.count;
  // A member that keeps expanding far beyond what it was compressed from.
  const std::uint64_t compressed = std::max<std::uint64_t>(m_list.compressedBytes(), 1);
  if (m_limits.maxMember != 0 && m_bytes > m_limits.maxMember &&
      m_bytes / compressed > kExpansionRatio) {
    m_limited = true;
    return {Status::Error, 0,
            "member ended at " + sizeText(m_limits.maxMember) + ", expanding more than " +
                std::to_string(kExpansionRatio) +
                " times its compressed size (--max-member raises the limit)"};
  }
  // The members of an archive, all told, against the archive's own size.
  if (std::optional<std::string> exceeded = m_budget.spend(read.count)) {
    return {Status::Error, 0, std::move(*exceeded)};
  }
  return read;
}

}  // namespace scan
