#!/usr/bin/env bash
# Stress runs of the real program under Wine: each seed draws a run of random user actions and
# service faults, checked by invariants (tests/e2e/stress). One run at a time.
#   bash scripts/stress.sh [SEED...]        the given seeds (default: the fixed list and one new)
#   bash scripts/stress.sh --soak MINUTES   new seeds until MINUTES have passed, then figures
# TAR_STRESS_SECONDS (default 90) is each run's time for steps; TAR_STRESS_BUDGET (default
# 240 s) the launcher's budget for one run, exit and clean-up included.
# Prints each run's seed and summary line, then the totals; exits non-zero on any violation.
set -uo pipefail
cd "$(dirname "$0")/.."

# Seeds that once found a fault join this list when the fault is fixed. Seed 31 begins without
# a settings file, so the window's creation of the file is checked in every test run; in seed
# 101 a Python AI relaunches itself under a watching guard, which must adopt it; the last four
# once found faults of the driver itself. With 30 s of steps a run takes about 40 s under Wine,
# so the list and one new seed fit the test command's 8 minutes on two cores.
fixed_seeds=(1 2 3 31 101 62168373 801111583 766684502 778012619)
seconds=${TAR_STRESS_SECONDS:-90}
soak_minutes=0
seeds=()
if [[ ${1:-} == --soak ]]; then
    soak_minutes=${2:?--soak MINUTES}
elif (($# > 0)); then
    seeds=("$@")
else
    seeds=("${fixed_seeds[@]}" $((RANDOM * 32768 + RANDOM)))
fi

if [[ ${TAR_STRESS_NO_BUILD:-0} != 1 ]]; then
    bash scripts/deps.sh >/dev/null || exit 1
    cmake --preset windows >/dev/null && cmake --build --preset windows --target stress_driver || exit 1
fi
driver=build/windows/tests/e2e/stress/stress_driver.exe
artifacts=build/windows/e2e-artifacts/stress
mkdir -p "$artifacts"

source scripts/wine-env.sh
tar_wine_start || exit 1

runs=0 steps=0 checks=0 violations=0 findings=0 failed_seeds=() finding_seeds=()
# Steps that took effect, summed over the runs (each run's "stress effects:" line).
declare -A effects=()
effect_names=(settings-saved settings-cancelled settings-unusable ai-canaries relaunches
    relaunches-adopted relaunches-excused exits starved-answers)
run_one() {
    local seed=$1 out summary
    out="$artifacts/seed-$seed.txt"
    echo "==== stress seed $seed"
    TAR_E2E_BUDGET=${TAR_STRESS_BUDGET:-240} bash scripts/wine-test-run.sh "$artifacts" \
        "$driver" --seed "$seed" --seconds "$seconds" >"$out" 2>&1
    local rc=$?
    summary=$(grep -a '^stress seed=.* result=' "$out" | tail -1)
    if [[ -z $summary ]]; then
        summary="stress seed=$seed steps=0 checks=0 violations=1 result=FAIL (no summary, exit code $rc)"
    fi
    local line name value
    line=$(grep -a '^stress effects: ' "$out" | tail -1)
    grep -a '^relaunch excused: ' "$out"
    [[ -n $line ]] && echo "$line"
    for name in "${effect_names[@]}"; do
        value=$(sed -n "s/.* $name=\([0-9]*\).*/\1/p" <<<"$line")
        effects[$name]=$((${effects[$name]:-0} + ${value:-0}))
    done
    echo "$summary"
    local s c v f
    s=$(sed -n 's/.* steps=\([0-9]*\).*/\1/p' <<<"$summary")
    f=$(sed -n 's/.* findings=\([0-9]*\).*/\1/p' <<<"$summary")
    c=$(sed -n 's/.* checks=\([0-9]*\).*/\1/p' <<<"$summary")
    v=$(sed -n 's/.* violations=\([0-9]*\).*/\1/p' <<<"$summary")
    runs=$((runs + 1)) steps=$((steps + ${s:-0})) checks=$((checks + ${c:-0}))
    violations=$((violations + ${v:-1})) findings=$((findings + ${f:-0}))
    ((${f:-0} > 0)) && finding_seeds+=("$seed")
    if [[ $rc -ne 0 || $summary != *result=PASS* ]]; then
        failed_seeds+=("$seed")
        # The steps, then the report (violations, the program's log, the services' logs).
        grep -a -v '^VIOLATION\|^FINDING' "$out" | head -300
        echo "(whole run: $out)"
    elif ((${f:-0} > 0)); then
        grep -a '^finding: ' "$out"
    fi
}

if ((soak_minutes > 0)); then
    end=$(($(date +%s) + soak_minutes * 60))
    while (($(date +%s) + seconds + 60 < end)); do
        run_one $((RANDOM * 32768 + RANDOM))
    done
else
    for seed in "${seeds[@]}"; do
        run_one "$seed"
    done
fi

echo
totals=""
for name in "${effect_names[@]}"; do
    totals+=" $name=${effects[$name]:-0}"
done
echo "stress effects:$totals"
echo "stress: runs=$runs steps=$steps checks=$checks violations=$violations" \
    "findings=$findings failed-seeds=${failed_seeds[*]:-none}" \
    "finding-seeds=${finding_seeds[*]:-none}"
((${#failed_seeds[@]} == 0))
