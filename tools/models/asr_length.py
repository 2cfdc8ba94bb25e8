"""asr_length/: a stand-in CTC recogniser whose transcript states what it was given.

Inputs "audio_signal" float32 [1, 80, T] and "length" int64 [1]; output "logprobs" float32
[1, 21, 12]: one-hot rows spelling T and the length as five decimal digits each (a blank row
after every digit, so repeated digits survive decoding), separated by a word-start token. With the
vocabulary below the transcript reads "<T> <length>", e.g. "00101 00100" for one second of 16 kHz
audio. The folder also holds vocab.txt and a non-empty model.onnx.data, like an installed model.
"""
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

BLANK = 11   # last token
SPACE = 10   # U+2581, the word-start mark
VOCAB = [str(d) for d in range(10)] + ["\u2581", "<blk>"]


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name))


def digit_rows(value, prefix):
    """Nodes turning an int64 [1] tensor into [10] ids: d4 b d3 b d2 b d1 b d0 b."""
    return [
        helper.make_node("Div", [value, "powers"], [prefix + "_q"]),
        helper.make_node("Mod", [prefix + "_q", "ten"], [prefix + "_d"]),
        helper.make_node("Unsqueeze", [prefix + "_d", "axis1"], [prefix + "_col"]),
        helper.make_node("Concat", [prefix + "_col", "blanks"], [prefix + "_pairs"], axis=1),
        helper.make_node("Reshape", [prefix + "_pairs", "flat"], [prefix + "_ids"]),
    ]


def build(out):
    nodes = [
        const("powers", np.array([10000, 1000, 100, 10, 1], dtype=np.int64)),
        const("ten", np.array([10], dtype=np.int64)),
        const("axis1", np.array([1], dtype=np.int64)),
        const("axis0", np.array([0], dtype=np.int64)),
        const("blanks", np.full((5, 1), BLANK, dtype=np.int64)),
        const("flat", np.array([10], dtype=np.int64)),
        const("space", np.array([SPACE], dtype=np.int64)),
        const("depth", np.array([len(VOCAB)], dtype=np.int64)),
        const("onoff", np.array([0.0, 1.0], dtype=np.float32)),
        const("two", np.array([2], dtype=np.int64)),
        helper.make_node("Shape", ["audio_signal"], ["shape"]),
        helper.make_node("Gather", ["shape", "two"], ["frames"], axis=0),
    ]
    nodes += digit_rows("frames", "t") + digit_rows("length", "v")
    nodes += [
        helper.make_node("Concat", ["t_ids", "space", "v_ids"], ["ids"], axis=0),
        helper.make_node("OneHot", ["ids", "depth", "onoff"], ["rows"], axis=-1),
        helper.make_node("Unsqueeze", ["rows", "axis0"], ["logprobs"]),
    ]
    graph = helper.make_graph(
        nodes, "asr_length",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, 80, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logprobs", TensorProto.FLOAT, [1, 21, len(VOCAB)])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    folder = os.path.join(out, "asr_length")
    os.makedirs(folder, exist_ok=True)
    onnx.save(model, os.path.join(folder, "model.onnx"))
    with open(os.path.join(folder, "model.onnx.data"), "wb") as f:
        f.write(b"\0" * 16)
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8") as f:
        for i, tok in enumerate(VOCAB):
            f.write(f"{tok} {i}\n")
