# Helpers shared by the benchmark scripts; sourced, not run. Each script sets `name` (its file name)
# and `options` (the options it takes, of: dir runs fresh clean), and the defaults `dir` and `runs`,
# before calling these.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
fresh=0 clean=0

bench_fail() { echo "bench/$name: $*" >&2; exit 1; }

# The script's usage block, from its header comment.
bench_usage() { sed -n '/^# usage/,/--runs/p' "$0" >&2; exit 2; }

bench_takes() { case " $options " in *" $1 "*) return 0 ;; esac; return 1; }

# Reads the command line (the options named in $options), then makes the fixture folder, which must
# lie outside the repository; with --clean it goes when the script ends.
bench_start() { # "$@"
  while [ $# -gt 0 ]; do
    case $1 in
      --dir) bench_takes dir || bench_usage; dir=$2; shift 2 ;;
      --runs) bench_takes runs || bench_usage; runs=$2; shift 2 ;;
      --fresh) bench_takes fresh || bench_usage; fresh=1; shift ;;
      --clean) bench_takes clean || bench_usage; clean=1; shift ;;
      *) bench_usage ;;
    esac
  done
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  case "$dir/" in "$root"/*) echo "bench/$name: the fixture folder must lie outside the repository" >&2; exit 2 ;; esac
  if [ $clean -eq 1 ]; then trap 'rm -rf -- "$dir"' EXIT; fi
  "$root/scripts/setup"
}

bench_need_ffmpeg() {
  command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || bench_fail "ffmpeg/ffprobe missing"
}

# Configures and builds the Release tree in build-bench: the given targets, or everything.
bench_build() { # [target...]
  echo "== building (Release) in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVELIN_BUILD_TESTS=OFF >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build" -j 2 --target "$@" | tail -n 1
  else
    cmake --build "$build" -j 2 | tail -n 1
  fi
}

# Writes a fixture through a temporary name, so that an interrupted run leaves nothing half-written;
# one already there is kept unless --fresh.
make_fixture() { # path command...
  local path=$1; shift
  if [ $fresh -eq 1 ] || [ ! -s "$path" ]; then
    echo "   writing $(basename "$path")"
    "$@" "$path.part"
    mv -f "$path.part" "$path"
  fi
}

# Raw 720p video with PCM audio for 40 s: quick to write, and past 1 GiB the muxer opens RIFF AVIX parts.
ffmpeg_720p_40s() { # out
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 40 \
    -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le -f avi "$1"
}

# Value of key=value in a line printed by one of the benchmark programs.
field() { # key line
  local word
  for word in $2; do [ "${word%%=*}" = "$1" ] && { echo "${word#*=}"; return 0; }; done
  return 1
}

# Wall time of one run of a command in seconds, output discarded.
wall() { # command...
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# Best wall time of a command over $runs runs after one warm-up run, and the processor time of that
# run: "wall cpu" in seconds, output discarded.
best_wall_cpu() { # command...
  local best="" bestcpu="" i start end c0 c1 me=$BASHPID
  "$@" >/dev/null
  for ((i = 0; i < runs; i++)); do
    c0=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$me/stat)
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    c1=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$me/stat)
    read -r best bestcpu < <(awk -v s="$start" -v e="$end" -v b="$best" -v c="$(( c1 - c0 ))" -v bc="$bestcpu" \
      -v hz="$(getconf CLK_TCK)" 'BEGIN { t = e - s; if (b == "" || t < b) { b = t; bc = c / hz } printf "%.6f %.3f\n", b, bc }')
  done
  echo "$best $bestcpu"
}

# Best wall time alone, as best_wall_cpu measures it.
best_wall() { # command...
  local t c
  read -r t c < <(best_wall_cpu "$@")
  echo "$t"
}
