#!/usr/bin/python3
"""Builds the tiny stand-in ONNX models the tests load.

Every module in tools/models/ has build(out_dir) that writes its .onnx files there with the exact
input and output names, types and shapes the program expects. Weights stay inline in each file.
"""
import importlib.util
import os
import sys


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")
    for name in sorted(os.listdir(here)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(here, name))
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        mod.build(out)


if __name__ == "__main__":
    main()
