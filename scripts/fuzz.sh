#!/usr/bin/env bash
echo "make fuzz: not built yet" >&2
exit 1
