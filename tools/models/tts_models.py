"""Stand-in speech-synthesis assets in tts/ (the layout of a real assets folder) and variants in
tts_variants/.

Settings: 16000 Hz, base chunk 4, compress factor 2, latent dim 2 (chunk 8, 4 channels).
The models are chosen so that their outputs show what went in:
- duration_predictor: (sum(text_mask) + number of ids equal to 0) * sum(style_dp) seconds; the F1
  voice's style_dp sums to 1/32, so N token ids of which Z are 0 give (N + Z)/32 s exactly
  ((N + Z) * 500 samples).
- text_encoder: float(text_ids) * text_mask + sum(style_ttl), shape [1, 1, N].
- vector_estimator: noisy_latent * latent_mask + (current_step + 1) / total_step; the other
  inputs are required but add nothing. After k of k steps the latent is noise + (k + 1) / 2.
- vocoder: the latent flattened, twice: 2 * C * T samples (channel 0 first).
- tts_variants/vector_estimator_short.onnx: drops the last latent frame (a short output).
- tts_variants/vocoder_x16.onnx: the latent flattened sixteen times, for settings of one channel
  and a chunk of 16 samples, where the latent is as small beside the speech as the real one.
"""
import json
import os

import onnx
from onnx import TensorProto, helper

OPSET = [helper.make_opsetid("", 17)]


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET)
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def f32(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def const(name, dtype, dims, values):
    return helper.make_node("Constant", [], [name],
                            value=helper.make_tensor(name + "_v", dtype, dims, values))


def sum_all(src, dst):
    # ReduceSum over every axis, kept as a [1, 1, ...] tensor that broadcasts.
    return helper.make_node("ReduceSum", [src], [dst], keepdims=1)


TEXT_INPUTS = [
    helper.make_tensor_value_info("text_ids", TensorProto.INT64, [1, "n"]),
]


def duration_predictor(path):
    nodes = [
        sum_all("text_mask", "count"),
        sum_all("style_dp", "scale"),
        const("zero_id", TensorProto.INT64, [], [0]),
        helper.make_node("Equal", ["text_ids", "zero_id"], ["is_zero"]),
        helper.make_node("Cast", ["is_zero"], ["is_zero_f"], to=TensorProto.FLOAT),
        sum_all("is_zero_f", "zeros"),
        helper.make_node("Add", ["count", "zeros"], ["units"]),
        helper.make_node("Mul", ["units", "scale"], ["d1"]),
        const("shape1", TensorProto.INT64, [1], [1]),
        helper.make_node("Reshape", ["d1", "shape1"], ["duration"]),
    ]
    graph = helper.make_graph(
        nodes, "duration_predictor",
        TEXT_INPUTS + [f32("style_dp", [1, 2, 2]), f32("text_mask", [1, 1, "n"])],
        [f32("duration", [1])])
    save(graph, path)


def text_encoder(path):
    nodes = [
        helper.make_node("Cast", ["text_ids"], ["ids_f"], to=TensorProto.FLOAT),
        const("shape", TensorProto.INT64, [3], [1, 1, -1]),
        helper.make_node("Reshape", ["ids_f", "shape"], ["ids_3d"]),
        helper.make_node("Mul", ["ids_3d", "text_mask"], ["masked"]),
        sum_all("style_ttl", "style_sum"),
        helper.make_node("Add", ["masked", "style_sum"], ["text_emb"]),
    ]
    graph = helper.make_graph(
        nodes, "text_encoder",
        TEXT_INPUTS + [f32("style_ttl", [1, 2, 3]), f32("text_mask", [1, 1, "n"])],
        [f32("text_emb", [1, 1, "n"])])
    save(graph, path)


def vector_estimator(path, short=False):
    nodes = [
        helper.make_node("Mul", ["noisy_latent", "latent_mask"], ["masked"]),
        const("one", TensorProto.FLOAT, [1], [1.0]),
        helper.make_node("Add", ["current_step", "one"], ["next_step"]),
        helper.make_node("Div", ["next_step", "total_step"], ["offset"]),
        # The remaining inputs are required; multiplied by zero they change nothing.
        sum_all("text_emb", "emb_sum"),
        sum_all("style_ttl", "ttl_sum"),
        sum_all("text_mask", "mask_sum"),
        helper.make_node("Add", ["emb_sum", "ttl_sum"], ["s1"]),
        helper.make_node("Add", ["s1", "mask_sum"], ["s2"]),
        const("zero", TensorProto.FLOAT, [], [0.0]),
        helper.make_node("Mul", ["s2", "zero"], ["none"]),
        helper.make_node("Reshape", ["none", "one_shape"], ["none_1"]),
        helper.make_node("Add", ["offset", "none_1"], ["offset2"]),
        helper.make_node("Add", ["masked", "offset2"], ["full"]),
        const("one_shape", TensorProto.INT64, [1], [1]),
    ]
    if short:
        nodes += [
            const("starts", TensorProto.INT64, [1], [0]),
            const("ends", TensorProto.INT64, [1], [-1]),
            const("axes", TensorProto.INT64, [1], [2]),
            helper.make_node("Slice", ["full", "starts", "ends", "axes"], ["denoised_latent"]),
        ]
    else:
        nodes.append(helper.make_node("Identity", ["full"], ["denoised_latent"]))
    # Constants first, so the graph is topologically sorted.
    nodes.sort(key=lambda n: 0 if n.op_type == "Constant" else 1)
    graph = helper.make_graph(
        nodes, "vector_estimator",
        [f32("noisy_latent", [1, "c", "t"]), f32("text_emb", [1, 1, "n"]),
         f32("style_ttl", [1, 2, 3]), f32("text_mask", [1, 1, "n"]),
         f32("latent_mask", [1, 1, "t"]), f32("total_step", [1]), f32("current_step", [1])],
        [f32("denoised_latent", [1, "c", "t2"])])
    save(graph, path)


def vocoder(path, repeats=2):
    nodes = [
        const("flat", TensorProto.INT64, [2], [1, -1]),
        helper.make_node("Reshape", ["latent", "flat"], ["row"]),
        const("repeats", TensorProto.INT64, [2], [1, repeats]),
        helper.make_node("Tile", ["row", "repeats"], ["wav_tts"]),
    ]
    graph = helper.make_graph(nodes, "vocoder", [f32("latent", [1, "c", "t"])],
                              [f32("wav_tts", [1, "s"])])
    save(graph, path)


SETTINGS = {
    "ae": {"sample_rate": 16000, "base_chunk_size": 4, "note": "stand-in"},
    "ttl": {"chunk_compress_factor": 2, "latent_dim": 2},
    "version": "stand-in",
}


def indexer():
    # Printable ASCII maps to its own code point, except "z" (no token: 0) and "~" (-1).
    table = [0] * 128
    for cp in range(32, 127):
        table[cp] = cp
    table[ord("z")] = 0
    table[ord("~")] = -1
    return table


VOICE_F1 = {
    "style_ttl": {"dims": [1, 2, 3], "data": [[[0.5, 0.0, 0.0], [0.0, 0.0, 0.0]]]},
    "style_dp": {"dims": [1, 2, 2], "data": [[[0.0078125, 0.0078125], [0.0078125, 0.0078125]]]},
}


def build(out):
    assets = os.path.join(out, "tts")
    onnx_dir = os.path.join(assets, "onnx")
    voices = os.path.join(assets, "voice_styles")
    variants = os.path.join(out, "tts_variants")
    for d in (onnx_dir, voices, variants):
        os.makedirs(d, exist_ok=True)
    duration_predictor(os.path.join(onnx_dir, "duration_predictor.onnx"))
    text_encoder(os.path.join(onnx_dir, "text_encoder.onnx"))
    vector_estimator(os.path.join(onnx_dir, "vector_estimator.onnx"))
    vocoder(os.path.join(onnx_dir, "vocoder.onnx"))
    vector_estimator(os.path.join(variants, "vector_estimator_short.onnx"), short=True)
    vocoder(os.path.join(variants, "vocoder_x16.onnx"), repeats=16)
    with open(os.path.join(onnx_dir, "tts.json"), "w") as f:
        json.dump(SETTINGS, f)
    with open(os.path.join(onnx_dir, "unicode_indexer.json"), "w") as f:
        json.dump(indexer(), f)
    with open(os.path.join(voices, "F1.json"), "w") as f:
        json.dump(VOICE_F1, f)
