"""Stand-in recognisers with fixed outputs, for the decoding fallbacks and malformed outputs.

Each takes "audio_signal" float32 [1, 80, T] and "length" int64 [1] and ignores their values:
- asr_blank.onnx: logprobs float32 [1, 3, 4] whose every row peaks at the last token (id 3), so the
  first decode is empty and the blank-0 retry emits the last token once;
- asr_rank2.onnx: logprobs float32 [3, 4] (no batch dimension);
- asr_int.onnx: logprobs int64 [1, 3, 4];
- asr_novocab.onnx: logprobs float32 [1, 3, 0].
No vocab.txt is written: tests put the model beside a vocabulary of their own.
"""
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def save(out, name, value, elem):
    # Both inputs are consumed (their values unused) so the session lists and accepts them.
    nodes = [
        helper.make_node("Constant", [], ["value"],
                         value=numpy_helper.from_array(value, "value")),
        helper.make_node("Shape", ["audio_signal"], ["s"]),
        helper.make_node("Identity", ["length"], ["l"]),
        helper.make_node("Identity", ["value"], ["logprobs"]),
    ]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, 80, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logprobs", elem, list(value.shape))])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out, name + ".onnx"))


def build(out):
    peak_last = np.tile(np.array([0.1, 0.2, 0.3, 0.9], dtype=np.float32), (1, 3, 1))
    save(out, "asr_blank", peak_last, TensorProto.FLOAT)
    save(out, "asr_rank2", peak_last[0], TensorProto.FLOAT)
    save(out, "asr_int", peak_last.astype(np.int64), TensorProto.INT64)
    save(out, "asr_novocab", np.zeros((1, 3, 0), dtype=np.float32), TensorProto.FLOAT)
