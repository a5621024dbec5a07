/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The kalvore developers
 *
 * Added to the editor's link with lld (see CMakeLists.txt): the start-up
 * code of .init and the stubs through which the program calls the C library
 * and libtinfo go before the program's text, as GNU ld lays them out, so
 * that they share pages with the functions laid out first (the order of
 * scripts/kalvore.order) instead of keeping a page at the far end of the
 * text resident. Everything else is laid out as lld's own layout has it.
 */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .plt : { *(.plt) }
  .plt.got : { *(.plt.got) }
} INSERT BEFORE .text;
