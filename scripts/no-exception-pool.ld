/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The kalvore developers
 *
 * Added to the editor's link where the C++ runtime is built in (see
 * CMakeLists.txt): the start-up routine of the runtime's exception pool is
 * not run, so the pool is never allocated. Everything else is laid out as
 * the linker's own script lays it out.
 */
SECTIONS {
  /DISCARD/ : { *libstdc++.a:eh_alloc.o(.init_array .init_array.* .ctors .ctors.*) }
}
INSERT AFTER .init_array;
