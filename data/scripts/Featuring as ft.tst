# Vellumtone text tranform script
[proc2]
name=Featuring as ft
active=0
act1=1
act2=0
act3=0
s=0
c=4
t=--TAG
order=2
[func0]
1=feat.
2=ft.
3=0
4=proc2
5=0
[func1]
1=featuring
2=ft.
3=0
4=proc2
5=1
