#!/bin/bash
# Features for a whole corpus as a Slurm job array: task k of K runs mfcc39_corpus on the k-th of
# K shards of the sorted file list, so that the K tasks cover every file exactly once. Each task
# writes its report as OUTDIR/mfcc39_corpus_shard_k_of_K.tsv. A rerun of the array skips every
# file already done.
#
#   MFCC39_PATH=/path/to/build/release/gateway \
#       sbatch --array=1-K [--cpus-per-task=W] examples/mfcc39_corpus.slurm INPUT OUTDIR [FORMAT]
#
# INPUT is a folder or a text file listing one audio file per line, OUTDIR the folder for the
# feature files, FORMAT mat (the default) or npy. MFCC39_PATH is the folder of the built module,
# where the build puts the functions too. Give --array a range with a step of 1 (1-K or 0-(K-1));
# each task runs on its --cpus-per-task cores (default 1) through the parallel package. Paths
# reach Octave through the environment, so that no quoting can break them.
#SBATCH --job-name=mfcc39_corpus
#SBATCH --output=mfcc39_corpus_%A_%a.log
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: sbatch --array=1-K mfcc39_corpus.slurm INPUT OUTDIR [mat|npy]" >&2
    exit 2
fi
: "${MFCC39_PATH:?set MFCC39_PATH to the folder of the built mfcc39 module}"
: "${SLURM_ARRAY_TASK_ID:?submit this script as a job array: sbatch --array=1-K ...}"
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
shards=$((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1))
export MFCC39_INPUT=$1 MFCC39_OUTDIR=$2 MFCC39_FORMAT=${3:-mat}
exec octave-cli --no-gui --no-history --norc --eval "
addpath(getenv('MFCC39_PATH'));
mfcc39_corpus(getenv('MFCC39_INPUT'), getenv('MFCC39_OUTDIR'), 'format', getenv('MFCC39_FORMAT'), ...
              'shard', [$shard $shards], 'workers', ${SLURM_CPUS_PER_TASK:-1});"
