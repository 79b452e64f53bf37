#!/usr/bin/perl
# Writes job/names/upper_case_table.h: Unicode's simple uppercase mappings
# (UnicodeData.txt's twelfth field) of the Basic Multilingual Plane that
# lead back (the capital's simple lowercase mapping is the letter itself),
# as Windows' own table has them: it maps "σ" to "Σ" but not "ς", "i" to
# "I" but not "ı", nor "µ" to "Μ". From the Unicode data that Perl carries,
# as runs of code points that map by
# the same offset, one after another (stride 1) or every other one
# (stride 2, the pairs of Latin Extended and Cyrillic, whose odd member maps
# to none). Run from the repository's root, then clang-format the file:
#   perl tools/make-upper-table.pl > job/names/upper_case_table.h
#   clang-format -i job/names/upper_case_table.h
use strict;
use warnings;
use Unicode::UCD qw(charinfo);

my %upper;
for my $cp (0 .. 0xFFFF) {
  next if $cp >= 0xD800 && $cp <= 0xDFFF;
  my $info = charinfo($cp) or next;
  next unless length $info->{upper};
  my $capital = charinfo(hex $info->{upper});
  next unless length $capital->{lower} && hex($capital->{lower}) == $cp;
  $upper{$cp} = hex($info->{upper}) - $cp;
}

# Runs: the code points a run skips (stride 2) map to nothing, so that the
# last run that begins at or before a code point is the only one that can
# hold it.
my @runs;
for my $cp (sort { $a <=> $b } keys %upper) {
  my $delta = $upper{$cp};
  if (@runs) {
    my $run = $runs[-1];
    if ($run->{delta} == $delta) {
      if ($run->{last} == $run->{first} && ($cp == $run->{first} + 1 ||
          ($cp == $run->{first} + 2 && !exists $upper{$cp - 1}))) {
        $run->{stride} = $cp - $run->{first};
        $run->{last} = $cp;
        next;
      }
      if ($cp == $run->{last} + $run->{stride} &&
          ($run->{stride} == 1 || !exists $upper{$cp - 1})) {
        $run->{last} = $cp;
        next;
      }
    }
  }
  push @runs, { first => $cp, last => $cp, delta => $delta, stride => 1 };
}

my $version = Unicode::UCD::UnicodeVersion();
print <<"HEAD";
// Made by tools/make-upper-table.pl from Unicode $version: do not edit.
// Unicode's simple uppercase mappings of the Basic Multilingual Plane that
// lead back to the letter, as runs: each code point from `first` to
// `last`, every `stride`-th one, maps to itself plus `delta`. Sorted by
// `first`; no run holds a code point that another maps.
#pragma once

#include <cstdint>

namespace tolvane::upper_case_table {

struct Run {
  char16_t first;
  char16_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

inline constexpr Run runs[] = {
HEAD
for my $run (@runs) {
  printf "{0x%04X, 0x%04X, %d, %d},\n", $run->{first}, $run->{last}, $run->{delta}, $run->{stride};
}
print "};\n\n}  // namespace tolvane::upper_case_table\n";
