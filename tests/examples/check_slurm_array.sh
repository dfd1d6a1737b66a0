#!/usr/bin/env bash
# The Slurm batch script examples/mfcc39_corpus.slurm as a 4-task array on a one-node cluster that
# this test starts on the machine itself: munged, slurmctld and slurmd (as root, the only user
# that can run them here), with their configuration, state, key and logs under SCRATCH and ports
# that nobody else uses. The tasks run the command alone, no host. The array's outputs must equal
# a one-thread run's, byte for byte, and its four reports must together list every file once,
# with the same digests. The daemons are stopped by their pids.
#
#   check_slurm_array.sh SOURCE_DIR COMMAND SOX SCRATCH
set -euo pipefail
source_dir=$1 command=$2 sox=$3 scratch=$4
tasks=4

# slurmd reads the machine's control groups even with task/none: without them it cannot start.
if [ ! -d /sys/fs/cgroup ]; then
    echo "check_slurm_array: slurmd needs /sys/fs/cgroup, which this machine does not mount" >&2
    exit 1
fi
# How long the daemons may take to come up before the test gives up on them (a busy machine
# takes longer; a passing run never waits this long).
startup_seconds=300

rm -rf "$scratch"
mkdir -p "$scratch"/{etc,state,spool,log,run,corpus}
scratch=$(cd "$scratch" && pwd)
pids=()
stop() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop EXIT

# A corpus of a dozen files in nested folders, at two rates.
for i in $(seq 1 12); do
    folder="$scratch/corpus/speaker $((i % 3))"
    mkdir -p "$folder"
    "$sox" -R -n -r $((i % 2 ? 16000 : 8000)) -b 16 -c 1 "$folder/utterance $i.wav" \
        synth "1.$i" sine $((100 * i))-3000 sine 250
done

# munged: its own key, socket, pid, log and seed, all here.
dd if=/dev/urandom of="$scratch/etc/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/etc/munge.key"
chmod 700 "$scratch/etc" "$scratch/run"
socket=$scratch/run/munge.socket
munged --foreground --force --key-file="$scratch/etc/munge.key" --socket="$socket" \
    --pid-file="$scratch/run/munged.pid" --log-file="$scratch/log/munged.log" \
    --seed-file="$scratch/state/munged.seed" >>"$scratch/log/munged.log" 2>&1 &
pids+=($!)

# Two ports free now, for slurmctld and slurmd.
read -r controller_port node_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
node=$(hostname -s)
cpus=$(nproc)
export SLURM_CONF=$scratch/etc/slurm.conf
cat > "$SLURM_CONF" <<EOF
ClusterName=mfcc39test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/run/slurmctld.pid
SlurmdPidFile=$scratch/run/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
# munged makes its socket a moment after it starts.
started=$(date +%s)
until [ -S "$socket" ]; do
    if [ $(($(date +%s) - started)) -gt $startup_seconds ]; then
        echo "munged made no socket; its log:" >&2
        tail -n 20 "$scratch/log/munged.log" >&2
        exit 1
    fi
    sleep 0.1
done
slurmctld -D -i -f "$SLURM_CONF" >>"$scratch/log/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >>"$scratch/log/slurmd.log" 2>&1 &
pids+=($!)

started=$(date +%s)
until [ "$(sinfo -h -n "$node" -o %T 2>/dev/null)" = idle ]; do
    if [ $(($(date +%s) - started)) -gt $startup_seconds ]; then
        echo "the cluster did not come up; its logs:" >&2
        tail -n 20 "$scratch"/log/*.log >&2
        exit 1
    fi
    sleep 0.2
done
echo "cluster up in $(($(date +%s) - started)) s"

if ! MFCC39_COMMAND=$command sbatch --wait --array=1-$tasks --chdir="$scratch" \
        --output="$scratch/log/task_%a.log" "$source_dir/examples/mfcc39_corpus.slurm" \
        "$scratch/corpus" "$scratch/array" npy; then
    echo "the array failed; its logs:" >&2
    tail -n 20 "$scratch"/log/task_*.log >&2
    exit 1
fi
cat "$scratch"/log/task_*.log

"$command" corpus "$scratch/corpus" "$scratch/serial" --format npy --workers 1 --quiet

# The same feature files, byte for byte, and nothing else but the reports and the runs' records.
diff -r -x '*.tsv' -x .mfcc39 "$scratch/serial" "$scratch/array"
# The shards' reports list every file once, with the serial run's status and digest.
rows() { tail -q -n +2 "$@" | cut -f 1,4,11 | sort; }  # file, status, sha256
for k in $(seq 1 $tasks); do
    test -f "$scratch/array/mfcc39_corpus_shard_${k}_of_$tasks.tsv"
done
if ! diff <(rows "$scratch"/array/mfcc39_corpus_shard_*_of_$tasks.tsv) \
          <(rows "$scratch/serial/mfcc39_corpus.tsv"); then
    echo "the shards' reports do not list every file once" >&2
    exit 1
fi
test "$(find "$scratch/array" -name '*.npy' | wc -l)" -eq 12

# A data directory of the same files, its array then one combine job after it: the data directory
# of one serial run, byte for byte in its statistics and its sizes.
mkdir -p "$scratch/data"
find "$scratch/corpus" -name '*.wav' | sort | awk '{ printf "rec%02d %s\n", NR, $0 }' \
    >"$scratch/data/wav.scp"
awk '{ print $1, "spk" (NR % 2) }' "$scratch/data/wav.scp" >"$scratch/data/utt2spk"
array=$(MFCC39_COMMAND=$command sbatch --parsable --array=1-$tasks --chdir="$scratch" \
    --output="$scratch/log/data_%a.log" "$source_dir/examples/mfcc39_corpus.slurm" \
    "$scratch/data" "$scratch/data_array")
if ! sbatch --wait --dependency="afterany:$array" --chdir="$scratch" \
        --output="$scratch/log/combine.log" --wrap "'$command' combine '$scratch/data_array'"; then
    echo "the combine job failed; its logs:" >&2
    tail -n 20 "$scratch"/log/data_*.log "$scratch/log/combine.log" >&2
    exit 1
fi
"$command" corpus "$scratch/data" "$scratch/data_serial" --quiet
cmp "$scratch/data_serial/cmvn.ark" "$scratch/data_array/cmvn.ark"
cmp "$scratch/data_serial/utt2num_frames" "$scratch/data_array/utt2num_frames"
test "$(cut -d ' ' -f 1 "$scratch/data_array/feats.scp")" = "$(cut -d ' ' -f 1 "$scratch/data/wav.scp")"
echo "check_slurm_array: $tasks tasks gave the serial run's outputs, and combine its data directory"
