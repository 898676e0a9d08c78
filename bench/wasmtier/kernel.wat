;; The loop behind bench/wasmtier/page.html (wat2wasm kernel.wat): n rounds over
;; memory and five locals, so optimised code is clearly faster than baseline.
(module
  (memory 1)
  (func (export "spin") (param $n i32) (result i32)
    (local $i i32) (local $a i32) (local $b i32) (local $c i32) (local $d i32) (local $p i32)
    (loop $l
      (local.set $p (i32.and (i32.mul (local.get $i) (i32.const 4)) (i32.const 65532)))
      (local.set $a (i32.add (local.get $a) (i32.load (local.get $p))))
      (i32.store (local.get $p) (i32.xor (local.get $a) (local.get $i)))
      (local.set $b (i32.add (local.get $b) (i32.mul (local.get $a) (i32.const 7))))
      (local.set $c (i32.xor (local.get $c) (i32.shr_u (local.get $b) (i32.const 5))))
      (local.set $d (i32.add (local.get $d) (i32.and (local.get $c) (i32.const 255))))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br_if $l (i32.lt_s (local.get $i) (local.get $n))))
    (i32.add (local.get $a) (i32.add (local.get $b) (i32.add (local.get $c) (local.get $d))))))
