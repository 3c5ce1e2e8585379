#!/usr/bin/python3
# What a user might write instead of Kur: a Tk window titled "Kur" with the four rate
# fields as labels. The benchmarks compare its memory with Kur's.
import tkinter

root = tkinter.Tk()
root.title("Kur")
root.geometry("201x218")
for row, column in ((0, 0), (0, 1), (1, 0), (1, 1)):
    tkinter.Label(root, text="0").grid(row=row, column=column, padx=20, pady=10)
root.mainloop()
