"""identity.onnx: float32 [1, N] in ("x"), the same out ("y"). Checks the runtime itself."""
import os

import onnx
from onnx import TensorProto, helper


def build(out):
    node = helper.make_node("Identity", ["x"], ["y"])
    graph = helper.make_graph(
        [node], "identity",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "n"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "n"])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out, "identity.onnx"))
