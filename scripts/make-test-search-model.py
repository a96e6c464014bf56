#!/usr/bin/python3
"""Writes a tiny text-embedding model and its Unigram tokenizer for the sound-search tests.

The model takes input_ids and attention_mask ([1, n] int64) and gives one float tensor
[1, n, 16]: a token embedding lookup followed by one dense layer with tanh, masked.
Everything is generated from a fixed seed, so the files are the same on every machine.
"""
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out = sys.argv[1] if len(sys.argv) > 1 else "."
dim = 16
pieces = [("<s>", 0.0), ("<pad>", 0.0), ("</s>", 0.0), ("<unk>", 0.0)]
words = ["bright", "dark", "warm", "soft", "hard", "wide", "narrow", "bass", "lead", "pad",
         "pluck", "bell", "string", "organ", "brass", "drum", "saw", "super", "acid", "sub",
         "glass", "deep", "light", "wet", "dry", "short", "long", "punch", "slow", "attack",
         "more", "less", "movement", "static", "resonant", "reverb", "delay", "chorus"]
for w in words:
    pieces.append(("\u2581" + w, -4.0))
for suffix in ["er", "est", "s", "y", "ing", "ed"]:
    pieces.append((suffix, -5.0))
for c in "abcdefghijklmnopqrstuvwxyz0123456789":
    pieces.append((c, -8.0))
    pieces.append(("\u2581" + c, -8.5))
pieces.append(("\u2581", -3.0))

rng = np.random.default_rng(20261217)
table = rng.standard_normal((len(pieces), dim)).astype(np.float32)
weight = (rng.standard_normal((dim, dim)) / np.sqrt(dim)).astype(np.float32)

ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"])
mask = helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])
hidden = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", dim])

nodes = [
    helper.make_node("Gather", ["table", "input_ids"], ["embedded"], axis=0),
    helper.make_node("MatMul", ["embedded", "weight"], ["projected"]),
    helper.make_node("Tanh", ["projected"], ["activated"]),
    helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
    helper.make_node("Unsqueeze", ["mask_f", "axes"], ["mask_3d"]),
    helper.make_node("Mul", ["activated", "mask_3d"], ["last_hidden_state"]),
]
graph = helper.make_graph(
    nodes, "marlin_test_embedding", [ids, mask], [hidden],
    initializer=[numpy_helper.from_array(table, "table"), numpy_helper.from_array(weight, "weight"),
                 numpy_helper.from_array(np.array([2], dtype=np.int64), "axes")])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="marlin-tests")
model.ir_version = 7
onnx.checker.check_model(model)
onnx.save(model, f"{out}/model.onnx")

tokenizer = {
    "version": "1.0",
    "normalizer": None,
    "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581"},
    "model": {"type": "Unigram", "unk_id": 3, "vocab": [[p, s] for p, s in pieces]},
}
with open(f"{out}/tokenizer.json", "w", encoding="utf-8") as f:
    json.dump(tokenizer, f, ensure_ascii=False, indent=1)
