#!/usr/bin/env bash
# The installed tree as a user and another project meet it.  One case per
# run, named by the first argument; CTest sets the variables below.  The
# "tree" case installs into $PREFIX; the consumers, the installed program
# and its manual use that tree only.
#   CMAKE       the cmake of the build       BUILD    the build directory
#   SOURCE      the source directory         PROGRAM  the program of the build
#   PREFIX      where the tree is installed  WORK     scratch for this case
#   LIBDIR, INCLUDEDIR, MANDIR  the install directories under PREFIX
#   GENERATOR   the build's generator        CC, CXX  its compilers
#   CFLAGS      the flags that every consumer needs (the sanitizers)
#   VERSION     the project's version        CPACK    the cpack of the build
#   DATADIR     the data directory under PREFIX
# Exit 77 (skipped) when a tool that a case needs is missing.
set -euo pipefail
case_name=$1
rm -rf "$WORK"
mkdir -p "$WORK"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null || {
    echo "skipped: $1 is not installed" >&2
    exit 77
  }
}

case_tree() {
  rm -rf "$PREFIX"
  "$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" ||
    fail "cmake --install: $(cat "$WORK/install.log")"
  local f
  for f in bin/flatrank "$INCLUDEDIR/flatrank/svdlib.h" "$INCLUDEDIR/flatrank/svdutil.h" \
    "$LIBDIR/cmake/Flatrank/FlatrankConfig.cmake" \
    "$LIBDIR/cmake/Flatrank/FlatrankConfigVersion.cmake" \
    "$LIBDIR/pkgconfig/flatrank.pc" "$MANDIR/man1/flatrank.1"; do
    [ -f "$PREFIX/$f" ] || fail "not installed: $f"
  done
  compgen -G "$PREFIX/$LIBDIR/libflatrank-svd.*" >/dev/null || fail "no library in $LIBDIR"
  compgen -G "$PREFIX/$LIBDIR/libflatrank.so*" >/dev/null || fail "no libflatrank in $LIBDIR"
  [ -f "$PREFIX/$INCLUDEDIR/flatrank/flatrank.hpp" ] || fail "not installed: flatrank.hpp"
}

# The consumer runs and reports its leading singular value; a shared
# library is found in the prefix as a user would point to it.
run_consumer() {
  LD_LIBRARY_PATH="$PREFIX/$LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$1" >"$WORK/consumer.out" ||
    fail "consumer: $(cat "$WORK/consumer.out")"
}

# Configures and builds the consumer project of tests/install/$1 against
# the installed tree, in $WORK/$2, with the compiler of language $3 (C or
# CXX), every warning an error.
build_consumer() {
  local compiler=$CXX warnings="-Wall -Wextra -Werror"
  if [ "$3" = C ]; then
    compiler=$CC
    warnings="-Wall -Wextra -Wpedantic -Werror"
  fi
  "$CMAKE" -S "$SOURCE/tests/install/$1" -B "$WORK/$2" \
    -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_$3_COMPILER="$compiler" \
    -DCMAKE_$3_FLAGS="$CFLAGS $warnings" \
    -DCMAKE_EXE_LINKER_FLAGS="$CFLAGS" >"$WORK/configure.log" 2>&1 ||
    fail "configure: $(cat "$WORK/configure.log")"
  "$CMAKE" --build "$WORK/$2" >"$WORK/build.log" 2>&1 || fail "build: $(cat "$WORK/build.log")"
}

case_find_package() {
  build_consumer find_package build C
  run_consumer "$WORK/build/consumer"
}

# The same consumer as C and as C++, which links only if the headers
# declare the library's functions with C linkage.
case_pkg_config() {
  need pkg-config
  local flags libs compiler
  flags=$(PKG_CONFIG_PATH="$PREFIX/$LIBDIR/pkgconfig" pkg-config --cflags flatrank)
  libs=$(PKG_CONFIG_PATH="$PREFIX/$LIBDIR/pkgconfig" pkg-config --libs flatrank)
  for compiler in "$CC -std=c99" "$CXX -std=c++17 -x c++"; do
    # shellcheck disable=SC2086 # the flags are lists of words
    $compiler $CFLAGS -Wall -Wextra -Wpedantic -Werror $flags \
      "$SOURCE/tests/install/consumer.c" $libs -o "$WORK/consumer" 2>"$WORK/build.log" ||
      fail "build by $compiler: $(cat "$WORK/build.log")"
    run_consumer "$WORK/consumer"
  done
}

# A build with BUILD_SHARED_LIBS, installed into a prefix of its own: the
# library carries its SONAME, the installed program finds the library
# from the prefix by itself, and both consumers link it.
case_shared_library() {
  need objdump
  local lib soname="libflatrank-svd.so.${VERSION%%.*}"
  # Unoptimised: what is checked is how the library is linked and
  # installed, and an optimised build of its own would take most of the
  # suite's time.
  "$CMAKE" -S "$SOURCE" -B "$WORK/shared" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_CXX_COMPILER="$CXX" >"$WORK/shared.log" 2>&1 || fail "configure: $(cat "$WORK/shared.log")"
  "$CMAKE" --build "$WORK/shared" --parallel 2 >>"$WORK/shared.log" 2>&1 ||
    fail "build: $(tail -n 30 "$WORK/shared.log")"
  # The consumers below use this tree, whose library is not instrumented.
  PREFIX="$WORK/prefix"
  CFLAGS=""
  "$CMAKE" --install "$WORK/shared" --prefix "$PREFIX" >>"$WORK/shared.log" 2>&1 ||
    fail "cmake --install: $(tail -n 30 "$WORK/shared.log")"
  lib="$PREFIX/$LIBDIR/$soname"
  [ -L "$lib" ] && [ -f "$lib" ] || fail "no link $LIBDIR/$soname to the library"
  [ "$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')" = "$soname" ] ||
    fail "the library's SONAME is not $soname"
  objdump -p "$PREFIX/bin/flatrank" | awk '$1 == "NEEDED" {print $2}' | grep -qx "$soname" ||
    fail "the program does not load $soname"
  [ "$(env -u LD_LIBRARY_PATH "$PREFIX/bin/flatrank" --version)" = "flatrank $VERSION" ] ||
    fail "the installed program does not run by itself"
  check_matrix_library_symbols "$lib" "$PREFIX/$INCLUDEDIR/flatrank"
  check_interface_symbols "$PREFIX/$LIBDIR/libflatrank.so"
  case_find_package
  case_pkg_config
  case_host_program
}

# A C++ project finds the installed interface with find_package and scores
# a split as the installed program's classic run does, to the last digit.
case_cxx_interface() {
  build_consumer cxx_interface build CXX
  LD_LIBRARY_PATH="$PREFIX/$LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$WORK/build/cxx_consumer" \
    >"$WORK/scores" 2>"$WORK/error" || fail "consumer: $(cat "$WORK/error")"
  grep -qx "split 'alpha,omega': 'omega' is not a taxon of the alignment (no name of the alignment is close; its first are 'alpha', 'beta', 'gamma')" "$WORK/error" ||
    fail "the error reads: $(cat "$WORK/error")"
  mkdir "$WORK/classic"
  printf '4 12\nalpha ACGTACGTAAGG\nbeta  ACGTACCTAAGC\ngamma TCGAACGTTAGG\ndelta TCGAACCTTTGC\n' \
    >"$WORK/classic/infile"
  printf '1\n2 1 2\n' >"$WORK/classic/splitsfile"
  (cd "$WORK/classic" && "$PREFIX/bin/flatrank" >/dev/null) || fail "the installed program failed"
  cmp "$WORK/classic/scoresfile" "$WORK/scores" || fail "the interface's score differs: $(cat "$WORK/scores")"
}

# A C++ host program of its own rank, eps and infile scores, through the
# installed interface, what the installed program's classic run writes,
# and keeps its variables: nothing of the library meets the host's names.
case_host_program() {
  build_consumer host_program host CXX
  mkdir "$WORK/host_run"
  printf '%s\n' '6 60' \
    'alpha ATATGCGATCCAACCTTCAAATCCCGTGCCCTAACGCCTTAATCCTACGCTAGGGGTTCC' \
    'beta  ATAACAGACACCACCTTGAAGCGCAGTCCGCCAACGCCCCTATGCTGCGCCAGGCTTTGC' \
    'gamma TTCTCATAACCAACCATTATATGCCGTGCCCTAACGCCCTTATCCTGCGCTAGGGTTGGC' \
    'delta GTATCACAACTAATCTTGGAACGCCGTGCCCAACCGCCTTCATCCTTCGCCAGGCGGTAC' \
    'eps   ACGGCAATGACGACCCTCAAACGCCCTACCCCGAGGCCCTTAGCCTTCGCAAGTTTTTGG' \
    'zeta  GTATTTCACTCAGCCCGCCGAAGCACAAACGGAACGCCCTAATCATGCGCTAGGGGGGGC' \
    >"$WORK/host_run/infile"
  printf '3\n2 1 2\n3 1 2 3\n2 3 6\n' >"$WORK/host_run/splitsfile"
  (cd "$WORK/host_run" && "$PREFIX/bin/flatrank" >/dev/null) || fail "the installed program failed"
  LD_LIBRARY_PATH="$PREFIX/$LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$WORK/host/host_program" \
    "$WORK/host_run/infile" "$WORK/host_run/splitsfile" >"$WORK/host_run/scores" 2>"$WORK/error" ||
    fail "host program: $(cat "$WORK/error")"
  cmp "$WORK/host_run/scoresfile" "$WORK/host_run/scores" ||
    fail "the host's scores differ: $(cat "$WORK/host_run/scores")"
}

# The dynamic symbols that a library defines, demangled, one a line.
exported() {
  nm -D --defined-only "$1" | awk '{print $3}' | c++filt
}

# Fails when the shared object $1 ends the process: it must not even link exit.
never_exits() {
  nm -D --undefined-only "$1" | awk '{print $2}' >"$WORK/undefined"
  ! grep -qE '^exit(@|$)' "$WORK/undefined" || fail "$(basename "$1") links exit"
}

# libflatrank exports the C++ interface alone (its names, and the type
# information and table of its exception), and never ends the process; the
# Python module exports its entry alone among C names.
check_interface_symbols() {
  local lib=$1 module=${2:-} stray
  need nm
  need c++filt
  exported "$lib" >"$WORK/interface"
  stray=$(grep -vE '^((typeinfo|typeinfo name|vtable) for )?flatrank::' "$WORK/interface" || true)
  [ -z "$stray" ] || fail "libflatrank exports more than its interface: $stray"
  grep -q '^flatrank::Stretch::score' "$WORK/interface" || fail "libflatrank exports no score"
  never_exits "$lib"
  [ -n "$module" ] || return 0
  stray=$(nm -D --defined-only "$module" | awk '$3 !~ /^_Z/ {print $3}' | grep -vx 'PyInit__flatrank' || true)
  [ -z "$stray" ] || fail "the Python module exports $stray"
  never_exits "$module"
}

# libflatrank-svd exports exactly the names that its headers declare.
check_matrix_library_symbols() {
  local lib=$1 headers=$2
  need nm
  sed -n 's/^SVD_API .*[ *]\([A-Za-z_][A-Za-z0-9_]*\)\(\[[0-9]*\]\)\{0,1\}[(;].*/\1/p' \
    "$headers/svdlib.h" "$headers/svdutil.h" | sort -u >"$WORK/declared"
  [ -s "$WORK/declared" ] || fail "no declaration marked SVD_API in $headers"
  nm -D --defined-only "$lib" | awk '{print $3}' | sort -u >"$WORK/exported"
  cmp -s "$WORK/declared" "$WORK/exported" ||
    fail "libflatrank-svd's exports differ from its headers: $(diff "$WORK/declared" "$WORK/exported" | grep '^[<>]' | tr '\n' ' ')"
}

# Every global name that the static matrix library defines begins with svd
# or SVD, as its interface's do: a static link hides none of them, so a
# program that links the archive meets each one.  (AddressSanitizer adds an
# indicator __odr_asan.NAME beside each global NAME, judged by that name.)
check_archive_names() {
  local archive=$1 stray
  need nm
  need c++filt
  [ -f "$archive" ] || fail "no archive $(basename "$archive")"
  nm -g --defined-only "$archive" | awk 'NF == 3 {print $3}' | c++filt |
    sed 's/(.*//; s/^__odr_asan\.//' | sort -u >"$WORK/archive_names"
  grep -q '^svdLAS2$' "$WORK/archive_names" || fail "$(basename "$archive") defines no svdLAS2"
  stray=$(grep -vE '^(svd|SVD)' "$WORK/archive_names" | tr '\n' ' ' || true)
  [ -z "$stray" ] || fail "$(basename "$archive") defines names outside its prefix: $stray"
}

case_symbols() {
  local module=""
  [ -z "$PYTHON_DIR" ] || module=$(compgen -G "$PREFIX/$PYTHON_DIR/flatrank/_flatrank*.so") ||
    fail "no module in $PYTHON_DIR/flatrank"
  check_interface_symbols "$PREFIX/$LIBDIR/libflatrank.so" "$module"
  check_archive_names "$PREFIX/$LIBDIR/libflatrank-svd.a"
}

# A build of the Python package installs it under the prefix, where the
# interpreter imports it from (the program's data directory aside).
case_python_package() {
  [ -n "$PYTHON_DIR" ] || {
    echo "skipped: this build has no Python package (FLATRANK_PYTHON=OFF)" >&2
    exit 77
  }
  [ -f "$PREFIX/$PYTHON_DIR/flatrank/__init__.py" ] || fail "not installed: $PYTHON_DIR/flatrank"
  (cd "$WORK" && PYTHONPATH="$PREFIX/$PYTHON_DIR" "$PYTHON" -c '
import flatrank
aln = flatrank.Alignment([("a", "ACGT"), ("b", "ACGA"), ("c", "TCGA"), ("d", "TCGT")])
assert flatrank.__file__.startswith("'"$PREFIX"'"), flatrank.__file__
print(aln.score("a,b")[0])' >"$WORK/out" 2>&1) || fail "import: $(cat "$WORK/out")"
}

# The installed program, run outside the build tree, prints and writes what
# the build's program does.
case_classic_run() {
  local who
  for who in built installed; do
    mkdir "$WORK/$who"
    printf '4 12\nalpha ACGTACGTAAGG\nbeta  ACGTACCTAAGC\ngamma TCGAACGTTAGG\ndelta TCGAACCTTTGC\n' \
      >"$WORK/$who/infile"
    printf '1\n2 1 2\n' >"$WORK/$who/splitsfile"
  done
  (cd "$WORK/built" && "$PROGRAM" >stdout) || fail "the build's program failed"
  (cd "$WORK/installed" && "$PREFIX/bin/flatrank" >stdout) || fail "the installed program failed"
  cmp "$WORK/built/stdout" "$WORK/installed/stdout" || fail "the messages differ"
  cmp "$WORK/built/scoresfile" "$WORK/installed/scoresfile" || fail "the scores differ"
}

# The front end's version, and a manual that documents every subcommand
# and, in each subcommand's own section, every option that its help lists.
case_front_end() {
  local out status=0 page="$PREFIX/$MANDIR/man1/flatrank.1" word missing
  out=$("$PREFIX/bin/flatrank" --version) || status=$?
  [ "$status" -eq 0 ] || fail "flatrank --version exits with $status"
  [ "$out" = "flatrank $VERSION" ] || fail "flatrank --version prints '$out'"
  "$PREFIX/bin/flatrank" --help >"$WORK/help" || fail "flatrank --help fails"
  sed -n '/^Subcommands:/,/^$/p' "$WORK/help" | awk 'NR > 1 && NF {print $1}' >"$WORK/words"
  [ -s "$WORK/words" ] || fail "flatrank --help lists no subcommand"
  # The page writes an option's dashes as \-.
  grep -oE -- '(\\-){2}[a-z]([a-z]|\\-)*' "$page" | sed 's/\\-/-/g' | sort -u >"$WORK/documented"
  missing=$(grep -ohE -- '--[a-z][a-z-]*' "$WORK/help" | sort -u | comm -23 - "$WORK/documented" |
    tr '\n' ' ')
  [ -z "$missing" ] || fail "the manual does not document the program's $missing"
  while read -r word; do
    grep -qF ".SS \"flatrank $word\"" "$page" || fail "the manual has no section on $word"
    awk -v head=".SS \"flatrank $word\"" '$0 == head {on = 1; next} /^\.S[SH] / {on = 0} on' "$page" |
      grep -oE -- '(\\-){2}[a-z]([a-z]|\\-)*' | sed 's/\\-/-/g' | sort -u >"$WORK/documented.$word"
    "$PREFIX/bin/flatrank" "$word" --help >"$WORK/help.$word" || fail "flatrank $word --help fails"
    missing=$(sed '/^Without a subcommand/,$d' "$WORK/help.$word" | grep -ohE -- '--[a-z][a-z-]*' |
      sort -u | comm -23 - "$WORK/documented.$word" | tr '\n' ' ')
    [ -z "$missing" ] || fail "the manual's section on $word does not document its $missing"
  done <"$WORK/words"
}

# The installed program draws with the script installed beside it, found
# from its own place: a copy of the tree whose script is a stub shows which
# one runs; and the installed report script finds the drawing script.
case_plot() {
  /usr/bin/python3 -c "import matplotlib" 2>/dev/null || python3 -c "import matplotlib" 2>/dev/null || {
    echo "skipped: no Python 3 with matplotlib" >&2
    exit 77
  }
  local script="$DATADIR/flatrank/flatrank_plot.py"
  [ -f "$PREFIX/$script" ] || fail "not installed: $script"
  printf 'start\tend\tsites\tconstant\tA,B\n1\t10\t10\t2\t0.1\n11\t20\t10\t3\t0.2\n' >"$WORK/t.scores.tsv"
  (cd "$WORK" && "$PREFIX/bin/flatrank" plot t.scores.tsv -o t.png 2>"$WORK/plot.log") ||
    fail "flatrank plot: $(cat "$WORK/plot.log")"
  [ -s "$WORK/t.png" ] || fail "flatrank plot wrote no picture"
  [ -f "$PREFIX/$DATADIR/flatrank/flatrank_report.py" ] || fail "not installed: flatrank_report.py"
  printf '>a\nACGTACGTAA\n>b\nACGTACGTCA\n>c\nACGAACGTAA\n>d\nACGTTCGTAG\n' >"$WORK/r.fa"
  (cd "$WORK" && "$PREFIX/bin/flatrank" score r.fa --all-splits --prefix r &&
    "$PREFIX/bin/flatrank" report r -o r.html) 2>"$WORK/report.log" ||
    fail "flatrank report: $(cat "$WORK/report.log")"
  grep -q '<table class="log">' "$WORK/r.html" || fail "flatrank report wrote no page"
  cp -a "$PREFIX" "$WORK/moved"
  # A stub in the moved tree's place of the script writes "stub" to --output=FILE.
  printf 'import sys\nout = [a for a in sys.argv if a.startswith("--output=")][0]\nopen(out[9:], "w").write("stub")\n' \
    >"$WORK/moved/$script"
  (cd "$WORK" && "$WORK/moved/bin/flatrank" plot t.scores.tsv -o s.png 2>"$WORK/plot.log") ||
    fail "the moved tree's flatrank plot: $(cat "$WORK/plot.log")"
  [ "$(cat "$WORK/s.png")" = stub ] || fail "the moved program did not run its own tree's script"
}

# groff reports every warning of the page (-ww) and renders nothing (-z).
case_man_page() {
  need groff
  local versions
  groff -man -Tutf8 -ww -z "$PREFIX/$MANDIR/man1/flatrank.1" >"$WORK/groff.log" 2>&1 ||
    fail "groff: $(cat "$WORK/groff.log")"
  [ ! -s "$WORK/groff.log" ] || fail "groff warns: $(cat "$WORK/groff.log")"
  # The title line and --version's description name the version built.
  versions=$(grep -oE 'flatrank [0-9]+(\.[0-9]+)+' "$PREFIX/$MANDIR/man1/flatrank.1" | sort -u | tr '\n' ' ')
  [ "$versions" = "flatrank $VERSION " ] || fail "the manual names $versions, the program is $VERSION"
}

# cpack -G DEB, as the README says: a package of the installed tree under
# /usr whose Depends names the package of every shared library that the
# program loads and does not bring itself, so that apt can fetch them; its
# library links, and its manual is gzipped as Debian keeps manuals.
case_debian_package() {
  need dpkg-deb
  need dpkg-shlibdeps
  need objdump
  local f deb root lib owners owner found
  "$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$WORK/cpack.log")"
  deb=$(compgen -G "$WORK/pkg/flatrank_${VERSION}_*.deb") || fail "no flatrank_${VERSION}_*.deb"
  root="$WORK/root"
  dpkg-deb -x "$deb" "$root"
  for f in bin/flatrank "$MANDIR/man1/flatrank.1.gz" "$INCLUDEDIR/flatrank/svdlib.h" \
    "$INCLUDEDIR/flatrank/svdutil.h" "$LIBDIR/cmake/Flatrank/FlatrankConfig.cmake" \
    "$LIBDIR/pkgconfig/flatrank.pc" "$DATADIR/flatrank/flatrank_plot.py" \
    "$DATADIR/flatrank/flatrank_report.py"; do
    [ -f "$root/usr/$f" ] || fail "not in the package: /usr/$f"
  done
  grep -qx 'prefix=/usr' "$root/usr/$LIBDIR/pkgconfig/flatrank.pc" ||
    fail "flatrank.pc: $(cat "$root/usr/$LIBDIR/pkgconfig/flatrank.pc")"
  [ "$("$root/usr/bin/flatrank" --version)" = "flatrank $VERSION" ] || fail "the packaged program's --version"
  [ "$(dpkg-deb -f "$deb" Recommends)" = python3-matplotlib ] ||
    fail "Recommends ($(dpkg-deb -f "$deb" Recommends)) is not python3-matplotlib, which flatrank plot needs"
  # Depends as one package name a line, alternatives included.
  dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | awk 'NF {print $1}' >"$WORK/depends"
  for lib in $(objdump -p "$root/usr/bin/flatrank" | awk '$1 == "NEEDED" {print $2}'); do
    compgen -G "$root/usr/$LIBDIR/$lib" >/dev/null && continue
    owners=$(dpkg -S "*/$lib" 2>/dev/null | sed 's/: .*//' | tr ', ' '\n\n' | sed 's/:.*//' | sort -u)
    [ -n "$owners" ] || fail "no installed package holds $lib"
    found=no
    for owner in $owners; do
      grep -qx "$owner" "$WORK/depends" && found=yes
    done
    [ "$found" = yes ] || fail "Depends ($(dpkg-deb -f "$deb" Depends)) has no package of $lib ($owners)"
  done
  # A consumer links the packaged library, found through the packaged
  # flatrank.pc as if the package were installed.
  PREFIX="$root/usr"
  export PKG_CONFIG_SYSROOT_DIR="$root"
  case_pkg_config
}

# Someone who only wants the program configures without GoogleTest: a
# warning says that the tests are not built, and the program is.
case_no_gtest() {
  "$CMAKE" -S "$SOURCE" -B "$WORK/build" -G "$GENERATOR" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" >"$WORK/configure.log" 2>&1 ||
    fail "configure: $(cat "$WORK/configure.log")"
  grep -q "GoogleTest was not found" "$WORK/configure.log" ||
    fail "no warning: $(cat "$WORK/configure.log")"
  "$CMAKE" --build "$WORK/build" --target help >"$WORK/targets" || fail "no build system"
  grep -qw flatrank "$WORK/targets" || fail "no flatrank target"
}

"case_$case_name"
