# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the checks that look into ELF programs, which read the file itself rather than the
# wording of file(1) or readelf: elf_facts_in DIR builds tests/elf_facts.cpp into DIR with the
# host's C++ compiler; then elf_facts PROGRAM prints the program's facts, one a line.
elf_facts_in() {
  elf_facts_program=$1/elf_facts
  c++ -std=c++20 -O1 -o "$elf_facts_program" "$(dirname "${BASH_SOURCE[0]}")/elf_facts.cpp"
}
elf_facts() {
  "$elf_facts_program" "$1"
}
