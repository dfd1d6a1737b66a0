#!/bin/bash
# Features for a whole corpus as a Slurm job array: task k of K runs the command mfcc39 on the
# k-th of K shards of the sorted file list, so that the K tasks cover every file exactly once.
# Each task writes its report as OUTDIR/mfcc39_corpus_shard_k_of_K.tsv (with --format ark, its own
# archive and index beside it). A resubmitted array skips every file already done and goes on
# where a task was stopped or killed.
#
#   sbatch --array=1-K [--cpus-per-task=W] examples/mfcc39_corpus.slurm INPUT OUTDIR [FORMAT]
#
# INPUT is a folder, a text file listing one audio file per line, or a data directory (a folder
# holding wav.scp), OUTDIR the folder for the feature files, FORMAT mat (the default; ark for a
# data directory), npy or ark. After the array of a data directory, one job merges the shards into
# feats.scp and computes the statistics:
#
#   jobs=$(sbatch --parsable --array=1-K examples/mfcc39_corpus.slurm data/train data/train_mfcc39)
#   sbatch --dependency=afterany:$jobs --wrap 'mfcc39 combine data/train_mfcc39'
#
# The nodes need the command alone, no host:
# mfcc39 on PATH, or MFCC39_COMMAND naming it. Give --array a range with a step of 1 (1-K or
# 0-(K-1)); each task uses its --cpus-per-task processors as threads.
#SBATCH --job-name=mfcc39_corpus
#SBATCH --output=mfcc39_corpus_%A_%a.log
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: sbatch --array=1-K mfcc39_corpus.slurm INPUT OUTDIR [mat|npy|ark]" >&2
    exit 2
fi
: "${SLURM_ARRAY_TASK_ID:?submit this script as a job array: sbatch --array=1-K ...}"
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
shards=$((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1))
options=()
if [ -n "${SLURM_CPUS_PER_TASK:-}" ]; then
    options=(--workers "$SLURM_CPUS_PER_TASK")
fi
if [ $# -eq 3 ]; then
    options+=(--format "$3")
fi
# '--' keeps an INPUT or OUTDIR that begins with '-' from being taken for an option.
exec "${MFCC39_COMMAND:-mfcc39}" corpus --shard "$shard/$shards" "${options[@]}" -- "$1" "$2"
